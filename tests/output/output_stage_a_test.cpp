// Table-A bodies: the table, worked values of each path, and the scalar
// reference against each vector build (SSE 4.1, AVX, AVX2) on random inputs
// with extremes.
#include <array>
#include <utility>
#include <vector>

#include "output_test_support.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using namespace output_test;

// The fold walks the table through one flat index: I / kOutputColumnCount is the row and I %
// kOutputColumnCount the column. Each cell must hold the address of the OutputStageA instance for
// that row's key and that column, so two swapped entries fail here without any body being run.
template <class Lanes, int... I>
bool TableMatchesTemplate(const OutputStageABody (&table)[kOutputStageAKeyCount][kOutputColumnCount],
                          std::integer_sequence<int, I...>) {
  return ((table[I / kOutputColumnCount][I % kOutputColumnCount] ==
           &OutputStageA<Lanes, I % kOutputColumnCount, OutputStageAKeyOfIndex(I / kOutputColumnCount)>) &&
          ...);
}

TEST(OutputStageA, TableHoldsTheMemberOfEachKeyAndColumn) {
  constexpr auto kAll = std::make_integer_sequence<int, kOutputStageAKeyCount * kOutputColumnCount>{};
  EXPECT_TRUE(TableMatchesTemplate<scalar::Lanes>(scalar::OutputStageATable, kAll));
  EXPECT_TRUE(TableMatchesTemplate<sse41::Lanes>(sse41::OutputStageATable, kAll));
#if KX_AVX_BUILDS
  EXPECT_TRUE(TableMatchesTemplate<avx::Lanes>(avx::OutputStageATable, kAll));
  EXPECT_TRUE(TableMatchesTemplate<avx2::Lanes>(avx2::OutputStageATable, kAll));
#endif
  // The index packs key bits 0, 1, 3 and 4 into four adjacent bits: index 7 (binary 0111) is key 3
  // + 8 = 11, and index 15 is 3 + 8 + 16 = 27. Bit 2 has no place in the index, which is why index
  // 4 belongs to key 8.
  const std::pair<int, int> keys[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 8}, {7, 11}, {8, 16}, {15, 27}};
  for (auto [index, key] : keys) {
    EXPECT_EQ(OutputStageAKeyOfIndex(index), key);
    EXPECT_EQ(OutputStageAKeyIndex(key), index);
    EXPECT_EQ(OutputStageAKeyIndex(key | 4 | 32 | 64), index) << "kernel-only bits are ignored";
  }
  EXPECT_EQ(OutputStageAName(0, kColumnRGBAU8), "OutputStageA_RGBAU8");
  EXPECT_EQ(OutputStageAName(17, kColumnBGRAU8), "OutputStageA_BGRAU8_HR_SatComp");
  EXPECT_EQ(OutputStageAName(27, kColumnRGBU16Planar), "OutputStageA_RGBU16Planar_HR_Curve_Lut3D_SatComp");
}

// One body call on eight equal pixels; returns the output bytes.
std::vector<std::uint8_t> RunBody(bool vector, int key, int column, const FrameProcessingConstants& record,
                                  std::uint16_t plane0, std::int16_t a, std::int16_t b, const float* lattice = nullptr,
                                  std::uint32_t n = 0) {
  OutputStageAFrame frame(record, lattice, n, 8);
  const std::uint16_t full[8] = {plane0, plane0, plane0, plane0, plane0, plane0, plane0, plane0};
  const std::int16_t diffA[8] = {a, a, a, a, a, a, a, a}, diffB[8] = {b, b, b, b, b, b, b, b};
  // BytesPerEightPixels counts one plane of a planar column, so three blocks hold any column. The
  // fill of 0xAB makes bytes the body leaves alone stand out, and the resize below trims a packed
  // column to its single block.
  std::vector<std::uint8_t> out(3 * BytesPerEightPixels(column), 0xAB);
  const auto& table = vector ? sse41::OutputStageATable : scalar::OutputStageATable;
  // The key is a set of option bits and not a row number, so it has to pass through
  // OutputStageAKeyIndex; the column indexes the table directly.
  table[OutputStageAKeyIndex(key)][column](&frame.context, out.data(), full, diffA, diffB);
  out.resize(IsPlanarColumn(column) ? 3 * BytesPerEightPixels(column) : BytesPerEightPixels(column));
  return out;
}

template <class T>
T Element(const std::vector<std::uint8_t>& out, std::size_t index) {
  // The index counts elements of T from the start of the buffer, not pixels or bytes. Copying
  // avoids reading the byte buffer through a T pointer.
  T value;
  std::memcpy(&value, out.data() + index * sizeof(T), sizeof(T));
  return value;
}

// The parameter picks the table: false for scalar, true for SSE 4.1. A skip in SetUp keeps the
// test body from running, so no SSE 4.1 body is called on a processor that lacks it.
class OutputStageABuilds : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  }
};
INSTANTIATE_TEST_SUITE_P(Builds, OutputStageABuilds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sse41" : "Scalar"; });

TEST_P(OutputStageABuilds, DirectPathLooksUpTheOutputTable) {
  auto record = MakePlainRecord();
  // The entries wrap at 256: entry 8000 holds 56000 mod 256 = 192 and its neighbours 185 and 199,
  // so a position off by one shows.
  for (int i = 0; i < 32768; ++i) record->outputTable.u8[i] = static_cast<std::uint8_t>(i * 7);
  // 1000 through the curve (x 16) is 16000: entry 8000.
  const auto rgba = RunBody(GetParam(), 0, kColumnRGBAU8, *record, 1000, 0, 0);
  for (int p = 0; p < 8; ++p) {
    const std::uint8_t expected = static_cast<std::uint8_t>(8000 * 7);
    EXPECT_EQ(rgba[4 * p], expected);
    EXPECT_EQ(rgba[4 * p + 1], expected);
    EXPECT_EQ(rgba[4 * p + 2], expected);
    EXPECT_EQ(rgba[4 * p + 3], 255);
  }
  // Channels R 2048, G 1024, B 1024 (x 8): entries 8192 and 4096, BGRA order.
  auto record8 = MakePlainRecord(8.0f);
  for (int i = 0; i < 32768; ++i) record8->outputTable.u16[i] = static_cast<std::uint16_t>(i + 3);
  // The inputs fit G = plane0 - (a + b) / 2, R = G + 2b and B = G + 2a: G is 1280 - 256 = 1024, R
  // is 1024 + 1024 = 2048 and B stays at 1024.
  const auto bgra16 = RunBody(GetParam(), 0, kColumnBGRAU16, *record8, 1280, 0, 512);
  EXPECT_EQ(Element<std::uint16_t>(bgra16, 0), 4096 + 3);
  EXPECT_EQ(Element<std::uint16_t>(bgra16, 1), 4096 + 3);
  EXPECT_EQ(Element<std::uint16_t>(bgra16, 2), 8192 + 3);
  EXPECT_EQ(Element<std::uint16_t>(bgra16, 3), 65535);
}

// Output values 0.5, 0.25, 0.25 from a float table T[i] = i / 16384 at
// working levels 16384, 8192, 8192 (plane 0 1280, B 512, curve x 8).
TEST_P(OutputStageABuilds, CurvePathMovesAwayFromTheMeanAndExpands) {
  auto record = MakePlainRecord(8.0f);
  for (int i = 0; i < 32768; ++i) record->outputTable.f32[i] = static_cast<float>(i) / 16384.0f;
  // A factor of -1/3 doubles each value's distance from the mean. The mean of 0.5, 0.25, 0.25 is
  // 1/3, so they become 2/3 and 1/6. The expansion then gives (2/3 - 0.0625) x 256 / 219 =
  // 0.70624, which is 180 of 255 and 46283 of 65535; 1/6 gives 0.12177, hence 31 and 7980.
  record->desaturation = (1.0f - 2.0f) * 0.33333334f;
  const auto rgba8 = RunBody(GetParam(), kBodyKeyCurve, kColumnRGBAU8, *record, 1280, 0, 512);
  const std::uint8_t expected8[4] = {180, 31, 31, 255};
  for (int p = 0; p < 8; ++p)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rgba8[4 * p + k], expected8[k]) << p << " " << k;
  const auto rgba16 = RunBody(GetParam(), kBodyKeyCurve, kColumnRGBAU16, *record, 1280, 0, 512);
  const std::uint16_t expected16[4] = {46283, 7980, 7980, 65535};
  for (int p = 0; p < 8; ++p)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Element<std::uint16_t>(rgba16, 4 * p + k), expected16[k]);
}

TEST_P(OutputStageABuilds, CurvePathExpandsGreysFromVideoLevels) {
  auto record = MakePlainRecord();
  record->desaturation = 0.25f;
  struct Case {
    float table, expected;
  };
  // 0.0625 is 16/256 and 0.91796875 is 235/256, the two ends of the expansion. The upper end comes
  // out one float step below 1, and the comparison is exact, so reordering the arithmetic can
  // break this case.
  for (const Case& c : {Case{0.0625f, 0.0f}, Case{0.91796875f, 0.99999994f}}) {
    // A constant table makes the three channels equal whatever levels 700, 30 and -40 lead to.
    // Equal channels already sit at their mean, so the desaturation of 0.25 must leave them
    // unchanged.
    for (int i = 0; i < 32768; ++i) record->outputTable.f32[i] = c.table;
    const auto bgra = RunBody(GetParam(), kBodyKeyCurve, kColumnBGRAF32, *record, 700, 30, -40);
    for (int p = 0; p < 8; ++p) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Element<float>(bgra, 4 * p + k), c.expected) << c.table;
      EXPECT_EQ(Element<float>(bgra, 4 * p + 3), 1.0f);
    }
  }
}

// Output values 1, 0, 0.5 (table T[i] = i / 8192 at levels 16384, 0, 8192:
// plane 0 768, A 512, B 1024, curve x 8) through an identity lattice.
TEST_P(OutputStageABuilds, Lut3DPathSamplesTheLatticeAndStoresNormalised) {
  auto record = MakePlainRecord(8.0f);
  for (int i = 0; i < 32768; ++i) record->outputTable.f32[i] = static_cast<float>(i) / 8192.0f;
  constexpr std::uint32_t kN = 33;
  std::vector<float> lattice(kN * kN * kN * 3);
  for (std::uint32_t r = 0; r < kN; ++r)
    for (std::uint32_t g = 0; g < kN; ++g)
      for (std::uint32_t b = 0; b < kN; ++b) {
        // Red is the slowest index and blue the fastest, with three floats per point: point (1, 0,
        // 2) starts at 3 x (33 x 33 + 2) = 3273.
        float* entry = &lattice[3 * ((r * kN + g) * kN + b)];
        entry[0] = static_cast<float>(r) / (kN - 1);
        entry[1] = static_cast<float>(g) / (kN - 1);
        entry[2] = static_cast<float>(b) / (kN - 1);
      }
  // Here G = 768 - (512 + 1024) / 2 = 0, R = 2 x 1024 = 2048 and B = 2 x 512 = 1024, before the
  // curve multiplies by 8.
  const auto u16 = RunBody(GetParam(), kBodyKeyLut3D, kColumnRGBAU16, *record, 768, 512, 1024, lattice.data(), kN);
  // An input of 1 comes back as about 0.9999, as the float check below also expects, so red is
  // 0.9999 x 65535 = 65528. In eight bits the same value is 254.97 and still rounds to 255. Blue
  // is 32767.5 and is stored as 32768.
  const std::uint16_t expected16[4] = {65528, 0, 32768, 65535};
  const auto u8 = RunBody(GetParam(), kBodyKeyLut3D, kColumnBGRAU8, *record, 768, 512, 1024, lattice.data(), kN);
  const std::uint8_t expected8[4] = {128, 0, 255, 255};
  const auto f32 = RunBody(GetParam(), kBodyKeyLut3D, kColumnRGBF32, *record, 768, 512, 1024, lattice.data(), kN);
  for (int p = 0; p < 8; ++p) {
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Element<std::uint16_t>(u16, 4 * p + k), expected16[k]);
      EXPECT_EQ(u8[4 * p + k], expected8[k]);
    }
    // This format has no fourth component, hence three floats per pixel.
    EXPECT_NEAR(Element<float>(f32, 3 * p), 0.9999f, 1e-6f);
    EXPECT_EQ(Element<float>(f32, 3 * p + 1), 0.0f);
    EXPECT_NEAR(Element<float>(f32, 3 * p + 2), 0.5f, 1e-6f);
  }
  // A one-point lattice gives its entry to every pixel and reads nothing else.
  const float single[3] = {0.25f, 0.5f, 0.75f};
  const auto one = RunBody(GetParam(), kBodyKeyLut3D, kColumnRGBF32Planar, *record, 768, 512, 1024, single, 1);
  // The planes lie eight elements apart, so channel k of pixel p is element 8k + p.
  for (int p = 0; p < 8; ++p)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Element<float>(one, 8 * k + p), single[k]);
}

// ------------------------------------------------------------------ builds against each other

struct RandomInputs {
  // Starting from a plain record gives the fields that Randomise does not set, such as stageCode,
  // a defined value.
  std::unique_ptr<FrameProcessingConstants> record = MakePlainRecord();
  std::vector<float> lattice;
  std::uint32_t n = 0;
  std::uint16_t plane0[8];
  std::int16_t diffA[8], diffB[8];
};

float Moderate(std::mt19937& random, float low, float high) {
  return low + (high - low) * static_cast<float>(random() % 1000001) / 1000000.0f;
}
// Mostly plausible, sometimes extreme.
float Parameter(std::mt19937& random, float low, float high) {
  // About one draw in eight comes from EdgyFloat, whose ordinary values run from -0.5 to 1.5 times
  // the span and take no account of low: for 0..4 that is -2..6.
  return random() % 8 == 0 ? EdgyFloat(random, high - low) : Moderate(random, low, high);
}

// The draws come from one generator in a fixed order, so adding or moving a line changes the
// values drawn after it, in later rounds too.
void Randomise(RandomInputs& in, std::mt19937& random, std::uint32_t n) {
  FrameProcessingConstants& r = *in.record;
  r.blackModelLinear[0] = Parameter(random, 0, 20);
  r.blackModelLinear[1] = Parameter(random, -500, 500);
  r.blackModelQuadratic[0] = Parameter(random, -0.01f, 0.01f);
  r.blackModelQuadratic[1] = Parameter(random, 0, 20);
  r.blackModelQuadratic[2] = Parameter(random, -1000, 1000);
  r.blackModelReference = Parameter(random, 0, 4096);
  r.desaturation = Parameter(random, -1, 1);
  r.curveIndexScale = random() % 2 ? 0.5f : 0.0625f;
  r.outputBlackLevel = Parameter(random, 0, 4096);
  for (int i = 0; i < 6; ++i) {
    r.matrix[i] = Parameter(random, -1, 2);
    r.compressedMatrix[i] = Parameter(random, -1, 2);
  }
  for (int k = 0; k < 3; ++k) {
    r.whiteBalanceGains[k] = Parameter(random, 0, 4);
    r.whiteBalanceOffsets[k] = Parameter(random, -4000, 4000);
  }
  // With a clip of 10000 the scale is 0.001 and the offset -9, so x * scale + offset is 0 at 9000
  // and 1 at 10000.
  const float clip = Moderate(random, 1000, 70000);
  r.hrRampScale = 1.0f / (clip - 0.9f * clip);
  r.hrRampOffset = (-1.0f / (clip - 0.9f * clip)) * (0.9f * clip);
  if (random() % 8 == 0) r.hrRampScale = EdgyFloat(random, 1);
  // Target and source are the two channels after the reference, modulo 3, and the second rule
  // swaps them: reference 2 gives 0 and 1, then 1 and 0. Being channel numbers, they stay within
  // 0..2 and never take extreme values as the float parameters do.
  r.hrReferenceChannel = static_cast<std::int32_t>(random() % 3);
  r.hrRule1Target = static_cast<std::uint16_t>((r.hrReferenceChannel + 1) % 3);
  r.hrRule1Source = static_cast<std::uint16_t>((r.hrReferenceChannel + 2) % 3);
  r.hrRule2Target = r.hrRule1Source;
  r.hrRule2Source = r.hrRule1Target;
  r.hrRule1ToReference = Parameter(random, 0, 3);
  r.hrRule1ToSource = Parameter(random, 0, 3);
  r.hrRule2ToReference = Parameter(random, 0, 3);
  r.hrRule2ToSource = Parameter(random, 0, 3);
  r.satCompScale = Parameter(random, 0, 0.001f);
  r.satCompBias = Parameter(random, -0.5f, 0.5f);
  r.satCompSlope = Parameter(random, 0, 1);
  r.satCompKnee = Parameter(random, 0, 1);
  r.satCompInvLimit = Parameter(random, 0, 3);
  r.satCompThreshold = Parameter(random, 0, 1);
  // Table bits serve every view: floats mostly in 0..1, some extremes.
  for (int i = 0; i < 32768; ++i)
    r.outputTable.f32[i] = random() % 64 == 0 ? EdgyFloat(random, 4) : Moderate(random, -0.1f, 1.2f);
  in.n = n;
  in.lattice.resize(static_cast<std::size_t>(n) * n * n * 3);
  for (float& v : in.lattice) v = random() % 64 == 0 ? EdgyFloat(random, 4) : Moderate(random, -0.2f, 1.2f);
  for (int j = 0; j < 8; ++j) {
    // One draw decides for all three inputs of a pixel, so ordinary and extreme pixels mix within
    // a single call.
    const bool extreme = random() % 4 == 0;
    in.plane0[j] = static_cast<std::uint16_t>(extreme ? random() : random() % 4096);
    // The unsigned draw makes the other branch unsigned as well; a negative difference wraps
    // there, and the cast to 16 bits brings it back.
    in.diffA[j] = static_cast<std::int16_t>(extreme ? random() : static_cast<int>(random() % 4096) - 2048);
    in.diffB[j] = static_cast<std::int16_t>(extreme ? random() : static_cast<int>(random() % 4096) - 2048);
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Four rounds still visit each of the four lattice sizes once.
constexpr int kRoundsPerBody = 4;
#else
constexpr int kRoundsPerBody = 60;
#endif

class OutputStageADifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(OutputStageADifferential, ScalarAndTheBuildAgreeOnEveryBody) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  std::mt19937 random(20261228);
  RandomInputs in;
  const std::uint32_t sizes[] = {1, 2, 33, 5};
  for (int round = 0; round < kRoundsPerBody; ++round) {
    Randomise(in, random, sizes[round % 4]);
    // Built after Randomise in each round, because resizing the lattice may move its storage and
    // the frame is given the raw pointer.
    OutputStageAFrame frame(*in.record, in.lattice.data(), in.n, 8);
    for (int column = 0; column < kOutputColumnCount; ++column) {
      // The direct path of the AVX builds reads the table's integer view widened.
      const auto direct = test::RecordForBuildPath(*in.record, build, kResourceFormatCodes[column], true);
      OutputStageAFrame directFrame(*direct, in.lattice.data(), in.n, 8);
      for (int index = 0; index < kOutputStageAKeyCount; ++index) {
        // Keys with the curve or the 3D table use the unchanged record; the others use the direct
        // frame, whose record is prepared for the way this build reads the table.
        const bool lutPath = (OutputStageAKeyOfIndex(index) & (kBodyKeyCurve | kBodyKeyLut3D)) != 0;
        std::uint8_t reference[256], vector[256];
        // Both buffers get the same fill and are compared over their full length, so a build that
        // writes beyond the bytes the scalar body writes fails as well.
        std::memset(reference, 0x5A, sizeof reference);
        std::memset(vector, 0x5A, sizeof vector);
        scalar::OutputStageATable[index][column](&frame.context, reference, in.plane0, in.diffA, in.diffB);
        build.outputStageA[index][column](lutPath ? &frame.context : &directFrame.context, vector, in.plane0,
                                          in.diffA, in.diffB);
        ASSERT_TRUE(SameOutput(column, reference, vector, sizeof reference))
            << OutputStageAName(OutputStageAKeyOfIndex(index), column) << " round " << round;
      }
    }
  }
}
KX_INSTANTIATE_VECTOR_BUILDS(OutputStageADifferential);

}  // namespace
}  // namespace kestrix
