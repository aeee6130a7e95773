// The scalar lane set against the SSE 4.1, AVX and AVX2 lane sets, operation
// by operation, on inputs chosen for the places where SSE differs from plain
// C++.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "isa/lane_probe.h"
#include "isa/lane_scalar.h"
#include "isa/sse_semantics.h"
#include "isa_test_support.h"

namespace kestrix {
namespace {

// Feeds identical inputs to the probe templates instantiated for the scalar lane set and for each
// vector lane set, then compares what they record, bit for bit. Two further tests pin the scalar
// lane set and the helpers in sse_semantics to answers written out by hand, because agreement
// between builds cannot show an error that they share. The vector builds are chosen at run time,
// so a processor feature is tested before a probe that uses it is called.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Prints from byte 15 down to byte 0, so on a little-endian processor each lane reads as a normal
// hexadecimal number and lane 0 stands rightmost. With 1.0f in lane 0 the text ends in 3f800000.
std::string HexBytes(const std::uint8_t (&bytes)[16]) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (int i = 15; i >= 0; --i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

using Probe = void (*)(const LaneProbeInput&, LaneProbeResults&);

// Entries are paired by position, not by name, so both probes have to record the same operations
// in the same order. The name shown on a mismatch comes from the reference side.
void ExpectSameBits(Probe reference, Probe vector, const LaneProbeInput& input, const char* build,
                    const char* label) {
  LaneProbeResults referenceResults, vectorResults;
  reference(input, referenceResults);
  vector(input, vectorResults);
  // Both counts have to agree before the loop, since one index walks both arrays.
  ASSERT_EQ(referenceResults.count, vectorResults.count) << build;
  // The comparison is strict: a count equal to kCapacity already fails, so a probe that gains
  // operations needs a capacity above its new count.
  ASSERT_LT(referenceResults.count, LaneProbeResults::kCapacity) << "probe capacity too small";
  for (int i = 0; i < referenceResults.count; ++i) {
    // Comparing bytes rather than floats lets a NaN match an identical NaN and tells -0.0 from
    // 0.0, which == would get wrong in both cases.
    EXPECT_EQ(0, std::memcmp(referenceResults.entries[i].bytes, vectorResults.entries[i].bytes, 16))
        << build << ", " << label << ": " << referenceResults.entries[i].operation << "\n scalar "
        << HexBytes(referenceResults.entries[i].bytes) << "\n " << build << " "
        << HexBytes(vectorResults.entries[i].bytes);
  }
}

// Every vector build against the scalar reference, the eight-lane operations
// included; builds the processor lacks are left out.
struct VectorBuild {
  const char* name;
  // Called while the test runs, before either probe. Filling the table only takes addresses of the
  // probes, so it executes none of their vector instructions.
  bool (*available)();
  Probe probe;
  Probe wideProbe;
};
const VectorBuild kVectorBuilds[] = {
    {"sse41", [] { return platform::DetectCpuFeatures().sse41; }, &ProbeLaneOps<sse41::Lanes>,
     &ProbeWideLaneOps<sse41::Lanes>},
    {"avx", [] { return platform::DetectCpuFeatures().avx; }, &ProbeLaneOps<avx::Lanes>,
     &ProbeWideLaneOps<avx::Lanes>},
    {"avx2", [] { return platform::DetectCpuFeatures().avx2; }, &ProbeLaneOps<avx2::Lanes>,
     &ProbeWideLaneOps<avx2::Lanes>},
};

void ExpectBuildsAgree(const LaneProbeInput& input, const char* label) {
  for (const VectorBuild& build : kVectorBuilds) {
    // Running a probe on a processor without its instruction set would end the whole test program
    // with an illegal instruction instead of a failed expectation.
    if (!build.available()) continue;
    ExpectSameBits(&ProbeLaneOps<scalar::Lanes>, build.probe, input, build.name, label);
    ExpectSameBits(&ProbeWideLaneOps<scalar::Lanes>, build.wideProbe, input, build.name, label);
  }
}

struct EdgeCase {
  const char* label;
  LaneProbeInput input;
};

// The rows are positional: two of four floats, two of four 32-bit integers, two of eight 16-bit
// integers, three of sixteen bytes. Many values sit right at a limit: 46341 * 46341 = 2147488281
// just exceeds the 32-bit maximum 2147483647, while 181 * 181 = 32761 still fits 16 bits.
const EdgeCase kEdgeCases[] = {
    {"NaN operand order and signed zeros",
     {{{kNaN, 1.0f, -0.0f, 0.0f}, {2.0f, kNaN, 0.0f, -0.0f}},
      {{-1, 0, -1, 0}, {0, 0, 0, 0}},
      {{1, -1, 2, -2, 3, -3, 4, -4}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{0}, {0}, {0}}}},
    {"conversion overflow and ties",
     {{{2147483648.0f, -2147483648.0f, -2147483904.0f, 2147483520.0f}, {0.5f, 1.5f, 2.5f, -2.5f}},
      {{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 65536, -65537},
       {-1, 1, 0x7FFF, -0x8000}},
      {{-32768, 32767, -32768, 32767, 0x7FFF, -1, 255, -129},
       {-32768, 32767, 1, -1, 0x4000, 0x4000, 256, 128}},
      {{-128, 127, -128, 127, 0, 1, -1, 100, -100, 50, -50, 64, -64, 127, 126, -127},
       {-128, 127, 1, -1, 0, 0, 0, 100, 100, -100, -100, 1, 1, -128, -128, 127},
       {15, 14, -128, 0, 1, 2, 3, -113, 0x70, 0x1F, 5, 6, -1, 0x40, 9, 10}}}},
    {"infinities, huge and tiny values",
     {{{kInf, -kInf, 8388609.0f, -0.49999997f}, {-kInf, kInf, 1e-40f, 3.0f}},
      {{0x40000000, -0x40000000, 46341, -46341}, {4, 4, 46341, 46341}},
      {{-32768, -32768, 181, -181, 26 * 32, -26 * 32, 1, -1}, {-32768, 32767, 181, 181, 32767, -32768, 0, 0}},
      {{26, -26, 57, 58, 63, -64, 45, 46, 27, 0, -1, -2, 3, 4, 5, 6},
       {57, 57, 57, 57, 45, 45, 45, 45, 27, 27, 27, 27, 0, 0, 0, 0},
       {-1, -1, 0, 0, -128, 127, 0, -1, 0, 0, -2, -2, 1, 1, 0, 0}}}},
};

TEST(LaneSets, ScalarAndVectorBuildsAgreeOnEdgeCases) {
  // Without this, a processor lacking every build would skip all comparisons in ExpectBuildsAgree
  // and the test would pass having checked nothing.
  KX_SKIP_WITHOUT_SSE41();
  for (const EdgeCase& edge : kEdgeCases) ExpectBuildsAgree(edge.input, edge.label);
}

TEST(LaneSets, ScalarAndVectorBuildsAgreeOnRandomBits) {
  KX_SKIP_WITHOUT_SSE41();
  // The fixed seed makes the run repeatable: mt19937 yields the same sequence with every standard
  // library.
  std::mt19937 random(20261226);
  for (int round = 0; round < 2000; ++round) {
    LaneProbeInput input;
    std::uint32_t words[sizeof input / 4];
    for (std::uint32_t& word : words) word = random();
    // Raw bits reach every kind of float, including NaNs, infinities and subnormals. The values
    // written over some of them below span about -32768 to 32768 and carry fractions.
    std::memcpy(&input, words, sizeof input);
    // Keep half of the float lanes in a range where conversions and rounding
    // are interesting rather than always overflowing.
    for (auto& row : input.f32)
      for (float& value : row)
        if (random() & 1) value = static_cast<float>(static_cast<std::int32_t>(random())) / 65536.0f;
    ExpectBuildsAgree(input, "random");
  }
}

// The widening, interleaving and extracting operations that the colour
// output stage builds on, by their definition; the probe ties the SSE 4.1
// set to the same answers.
TEST(LaneSets, WideningInterleavingAndExtractionKnownAnswers) {
  using L = scalar::Lanes;
  const std::int16_t words[8] = {-1, 0, 32767, -32768, 1, -2, 4095, 12345};
  const L::I16x8 w = L::I16x8::Load(words);
  // Low means lanes 0 to 3 and high lanes 4 to 7. Zero extension keeps the bit pattern, so -1
  // becomes 65535 and -2 becomes 65534, where the signed form keeps -1.
  const L::I32x4 unsignedLow = ExtendLowToUint32(w), unsignedHigh = ExtendHighToUint32(w);
  const L::I32x4 signedLow = ExtendLowToInt32(w);
  const std::int32_t expectedLow[4] = {65535, 0, 32767, 32768}, expectedHigh[4] = {1, 65534, 4095, 12345};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(unsignedLow.lane[i], expectedLow[i]) << i;
    EXPECT_EQ(unsignedHigh.lane[i], expectedHigh[i]) << i;
  }
  EXPECT_EQ(signedLow.lane[0], -1);
  EXPECT_EQ(signedLow.lane[3], -32768);

  const std::int16_t others[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  const L::I16x8 o = L::I16x8::Load(others);
  const L::I16x8 low = InterleaveLow(w, o), high = InterleaveHigh(w, o);
  const std::int16_t expectedInterleaveLow[8] = {-1, 10, 0, 11, 32767, 12, -32768, 13};
  const std::int16_t expectedInterleaveHigh[8] = {1, 14, -2, 15, 4095, 16, 12345, 17};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(low.lane[i], expectedInterleaveLow[i]) << i;
    EXPECT_EQ(high.lane[i], expectedInterleaveHigh[i]) << i;
  }
  // A 16-bit interleave of low and high product halves gives the 32-bit
  // products, the use the chroma interpolation makes of it.
  const L::I16x8 product = InterleaveLow(MultiplyLow(w, o), MultiplyHigh(w, o));
  // The low half has to be the first argument of the interleave, as lane 0 is the less significant
  // one. For -1 * 10 the halves are 0xFFF6 and 0xFFFF, which join to 0xFFFFFFF6 = -10.
  const L::I32x4 products = BitCast<L::I32x4>(product);
  EXPECT_EQ(products.lane[0], -10);
  EXPECT_EQ(products.lane[2], 32767 * 12);
  EXPECT_EQ(products.lane[3], -32768 * 13);

  const L::F32x4 f = L::F32x4::Set(1.0f, 2.0f, 3.0f, 4.0f), g = L::F32x4::Set(5.0f, 6.0f, 7.0f, 8.0f);
  const L::F32x4 fl = InterleaveLow(f, g), fh = InterleaveHigh(f, g);
  const float expectedFloatLow[4] = {1, 5, 2, 6}, expectedFloatHigh[4] = {3, 7, 4, 8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fl.lane[i], expectedFloatLow[i]);
    EXPECT_EQ(fh.lane[i], expectedFloatHigh[i]);
  }
  // Set takes lane 0 first, so index 2 is the third argument.
  EXPECT_EQ(Extract<2>(f), 3.0f);
  EXPECT_EQ(Extract<3>(signedLow), -32768);
  EXPECT_EQ(Extract<5>(w), -2);
  // Four values are read and the upper lanes cleared: lane 4 is 0 although others[4] is 14.
  const L::I16x8 loaded = L::I16x8::LoadLow4(others);
  EXPECT_EQ(loaded.lane[3], 13);
  EXPECT_EQ(loaded.lane[4], 0);
  const L::F32x4 lessEqual = CompareLessEqual(L::F32x4::Set(1.0f, 2.0f, kNaN, 3.0f), L::F32x4::Set(1.0f, 1.0f, 1.0f, kNaN));
  const std::uint32_t expectedMask[4] = {~0u, 0u, 0u, 0u};
  // A true lane has all bits set, which is a NaN when read as a float, so the masks are compared
  // as integers. A NaN on either side gives false.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::bit_cast<std::uint32_t>(lessEqual.lane[i]), expectedMask[i]) << i;
}

// The helpers' documented answers, written out from the instruction set's
// definition; the probe above then ties the helpers to the real instructions.
TEST(SseSemantics, KnownAnswers) {
  namespace ss = sse_semantics;
  constexpr std::int32_t kIndefinite = std::numeric_limits<std::int32_t>::min();
  struct ConversionCase {
    float input;
    std::int32_t roundEven, truncate;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and -3.5 gives -4. The value 0.49999997f catches
  // rounding done by adding one half, since that sum rounds up to 1.0f.
  const ConversionCase conversions[] = {
      {kNaN, kIndefinite, kIndefinite},          {2147483648.0f, kIndefinite, kIndefinite},
      {-2147483648.0f, kIndefinite, kIndefinite}, {-2147483904.0f, kIndefinite, kIndefinite},
      {2147483520.0f, 2147483520, 2147483520},     {0.5f, 0, 0},
      {1.5f, 2, 1},                                {2.5f, 2, 2},
      {-2.5f, -2, -2},                             {-3.5f, -4, -3},
      {0.49999997f, 0, 0},                         {-0.50000006f, -1, 0},
      {kInf, kIndefinite, kIndefinite},
  };
  // -2^31 itself converts; it is the integer indefinite value anyway, so
  // the row above checks only that nothing else comes out.
  for (const ConversionCase& c : conversions) {
    EXPECT_EQ(ss::ConvertRoundEven(c.input), c.roundEven) << c.input;
    EXPECT_EQ(ss::ConvertTruncate(c.input), c.truncate) << c.input;
  }
  // When the operands are unordered or equal, the second one is returned. That is why swapping the
  // arguments changes the NaN results here, and why the sign of zero follows the second argument
  // below.
  EXPECT_TRUE(std::isnan(ss::Min(1.0f, kNaN)));
  EXPECT_EQ(ss::Min(kNaN, 1.0f), 1.0f);
  EXPECT_EQ(ss::Max(kNaN, 1.0f), 1.0f);
  EXPECT_TRUE(std::signbit(ss::Min(0.0f, -0.0f)));
  EXPECT_FALSE(std::signbit(ss::Max(-0.0f, 0.0f)));
  // The result is -0.0, so the sign survives rounding to zero.
  EXPECT_TRUE(std::signbit(ss::RoundEven(-0.4f)));
  EXPECT_EQ(ss::RoundEven(2.5f), 2.0f);
  EXPECT_EQ(ss::RoundEven(-3.5f), -4.0f);
  EXPECT_EQ(ss::RoundTowardZero(-3.7f), -3.0f);
  EXPECT_EQ(ss::SaturateToInt16(40000), 32767);
  EXPECT_EQ(ss::SaturateToUint16(-5), 0);
  EXPECT_EQ(ss::SaturateToUint8(std::int16_t{300}), 255);
  // Counts at or beyond the lane width are defined here, unlike for the C++ operators: the
  // arithmetic shift fills with the sign, the logical one gives 0.
  EXPECT_EQ(ss::ShiftRightArithmetic<std::int32_t>(-8, 40), -1);
  EXPECT_EQ(ss::ShiftRightLogical<std::int32_t>(-8, 32), 0);
  // The shift has to work on 16 bits: 0xFFF8 becomes 0x7FFC. Shifting the value promoted to int
  // would bring a sign bit down and leave 0xFFFC.
  EXPECT_EQ(ss::ShiftRightLogical<std::int16_t>(-8, 1), 0x7FFC);
  // The one product that overflows: (2^30 + 16384) >> 15 is 32768, which wraps to -32768. The next
  // line is an ordinary case, 832 * 16384 / 32768 = 416.
  EXPECT_EQ(ss::MultiplyHighRoundScale(-32768, -32768), -32768);
  EXPECT_EQ(ss::MultiplyHighRoundScale(26 * 32, 16384), 416);
  // +128 does not fit in eight bits, so negating -128 gives -128 again, in Abs and in Sign alike.
  EXPECT_EQ(ss::Abs<std::int8_t>(-128), -128);
  EXPECT_EQ(ss::Sign<std::int8_t>(-128, -1), -128);
  EXPECT_EQ(ss::Sign<std::int8_t>(5, 0), 0);
}

}  // namespace
}  // namespace kestrix
