// The kernels' floating-point environment and the two record predicates the
// row-kernel selector and the record builder share.
#include <xmmintrin.h>

#include <vector>

#include "isa/float_environment.h"
#include "output_test_support.h"

namespace kestrix {
namespace {

using namespace output_test;

// Bits of MXCSR, the SSE control register. The rounding field is bits 13 and 14, and 0x4000 sets
// only bit 14, which rounds toward positive infinity.
constexpr std::uint32_t kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040, kRoundUp = 0x4000;

// BGRAF32 through a float table with fractions, and through the
// interpolation's denormal products, so rounding and flushing both show.
std::vector<std::uint8_t> RunSensitiveBody(const FrameProcessingConstants& record, bool vector) {
  // The key used below has only the saturation compression bit, so the frame gets no lattice and a
  // lattice size of 0.
  OutputStageAFrame frame(record, nullptr, 0, 8);
  const std::uint16_t plane0[8] = {1001, 1003, 1005, 1007, 2001, 2003, 3001, 4000};
  const std::int16_t a[8] = {1, -3, 5, 7, -9, 11, 13, -15}, b[8] = {3, 1, -1, 2, 5, -7, 9, 11};
  // Eight pixels of four 4-byte floats, 8 * 4 * 4 = 128 bytes, so the comparisons in the test
  // cover the whole output.
  std::vector<std::uint8_t> out(128);
  (vector ? sse41::OutputStageATable : scalar::OutputStageATable)[OutputStageAKeyIndex(kBodyKeySatComp)]
                                                                   [kColumnBGRAF32](&frame.context, out.data(), plane0,
                                                                                    a, b);
  return out;
}

TEST(KernelFloatEnvironment, GuardedBodiesIgnoreTheHostsModeAndRestoreIt) {
  auto record = MakePlainRecord(3.3333333f);
  // Entries with i % 3 == 0 hold only the tiny term, and the first of them are denormal: entry 3
  // is 3e-39, below the smallest normal float of about 1.18e-38. The others sit near 0.1 or 0.2,
  // so neighbouring entries differ enough for interpolation to round.
  for (int i = 0; i < 32768; ++i) record->outputTable.f32[i] = static_cast<float>(i) * 1e-39f + 0.1f * (i % 3);
  record->outputBlackLevel = 100.0f;
  record->satCompScale = 0.0001f;
  record->satCompSlope = 0.3f;
  record->satCompKnee = 0.1f;
  record->satCompInvLimit = 1.7f;
  record->satCompThreshold = 0.05f;
  for (bool vector : {false, true}) {
    if (vector && !HasSse41()) continue;
    const std::uint32_t original = _mm_getcsr();
    const auto reference = RunSensitiveBody(*record, vector);
    const std::uint32_t hostMode = kKernelMxcsr | kFlushToZero | kDenormalsAreZero | kRoundUp;
    // From here until the original value is written back, arithmetic on this thread runs in the
    // altered mode, so the result checks wait until after that.
    _mm_setcsr(hostMode);
    const auto unguarded = RunSensitiveBody(*record, vector);
    std::vector<std::uint8_t> guarded;
    {
      ScopedKernelFloatEnvironment guard;
      // The low six bits are sticky exception flags that any arithmetic may raise, so the mask
      // 0xFFC0 compares only the control bits.
      EXPECT_EQ(_mm_getcsr() & 0xFFC0u, kKernelMxcsr & 0xFFC0u);
      guarded = RunSensitiveBody(*record, vector);
    }
    // Read after the guard's scope has closed, so this sees what its destructor left behind.
    const std::uint32_t after = _mm_getcsr();
    _mm_setcsr(original);
    EXPECT_EQ(after & ~0x3Fu, hostMode & ~0x3Fu) << "the host's mode comes back";
    EXPECT_NE(unguarded, reference) << "the inputs must be sensitive to the mode for this test to mean anything";
    EXPECT_EQ(guarded, reference) << (vector ? "sse41" : "scalar");
  }
}

TEST(RecordPredicates, CurveFlagAndFloatTableFollowTheSelector) {
  struct Case {
    float desaturation;
    bool curve;
  };
  // Both zeros and NaN count as no curve, while tiny and infinite values count as one. A bare
  // comparison with zero would get NaN wrong, since NaN != 0 is true.
  const Case cases[] = {{0.0f, false}, {-0.0f, false}, {kNaN, false}, {1e-30f, true}, {-kInf, true}, {0.33333334f, true}};
  // The nine resource formats in column order, and one that is none of them.
  const std::uint32_t formats[] = {0x72676261u, 0x62677261u, 0x3136696Cu, 0x3136616Cu, 0x31366C61u,
                                   0x3136706Cu, 0x66333273u, 0x66333270u, 0x66333261u, 0u};
  // Stops before the last format, which has no column to compare with.
  for (int column = 0; column < kOutputColumnCount; ++column)
    EXPECT_EQ(IsFloatResourceFormat(formats[column]), IsFloatColumn(column)) << kOutputColumnNames[column];
  for (const Case& c : cases) {
    EXPECT_EQ(CurveFlag(c.desaturation), c.curve) << c.desaturation;
    for (std::uint32_t n : {0u, 1u})
      for (std::uint32_t format : formats) {
        const bool floatFormat = format == 0x66333273u || format == 0x66333270u || format == 0x66333261u;
        // One reason is enough for a float table. Only a zero or NaN desaturation with N 0 and a
        // non-float format gives false.
        const bool expected = c.curve || n != 0 || floatFormat;
        EXPECT_EQ(OutputTableIsFloat(c.desaturation, n, format), expected)
            << c.desaturation << " N " << n << " format " << std::hex << format;
      }
  }
}

}  // namespace
}  // namespace kestrix
