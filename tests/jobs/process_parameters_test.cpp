/*
 * Checks the values that BuildFrameProcessingConstants derives from a colour setup, an output
 * format and a decode geometry, and then the pool that keeps such results for reuse. MakeSetup and
 * Geometry supply the inputs, Build runs the builder once, and the tests read single fields of the
 * result. Many expected values repeat the float arithmetic step by step, because EXPECT_EQ on
 * floats wants the same bits. The pool tests acquire slots by key, release them, and use the fill
 * count to tell a reused slot from a rebuilt one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "jobs/chroma_weights.h"
#include "jobs/frame_processing_constants_builder.h"
#include "jobs/process_parameter_pool.h"
#include "kestrix_simd_services.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

constexpr uint32_t kRGBAU8 = 0x72676261u;
constexpr uint32_t kRGBAU16 = 0x3136616Cu;
constexpr uint32_t kRGBF32 = 0x66333273u;

// The memset leaves every field not assigned here at zero, so highlight recovery, gamut
// compression and chroma blend stay off until a test turns them on. Saturation and the gains start
// at 1, which makes them neutral.
std::unique_ptr<ColourSetup> MakeSetup() {
  auto setup = std::make_unique<ColourSetup>();
  std::memset(setup.get(), 0, sizeof(ColourSetup));
  setup->saturation = 1.0f;
  setup->whiteBalanceGains[0] = setup->whiteBalanceGains[1] = setup->whiteBalanceGains[2] = 1.0f;
  setup->whiteLevel = 60000;
  setup->inputBlackLevel = 256;
  setup->outputBlackLevel = 128;
  for (size_t i = 0; i < kCurveLutSize; ++i) setup->curveLut[i] = static_cast<float>(i) / 32767.0f;
  // These three entries break the 0 to 1 ramp on purpose. As 8-bit output they must become 0, 0
  // and 255; a float table must carry them unchanged.
  setup->curveLut[1] = std::numeric_limits<float>::quiet_NaN();
  setup->curveLut[2] = -0.5f;
  setup->curveLut[3] = 7.0f;
  return setup;
}

// Coding mode 3 is paired with a resolution reduction of 1, the other modes with 0, before the
// header is validated.
DecodeGeometry Geometry(uint32_t mode, int32_t scale, CropRect crop = {16, 16, 960, 480}) {
  const FrameHeader header =
      test::FrameHeaderBuilder().CodingMode(mode).ResolutionReduction(mode == 3 ? 1 : 0).Frame(1920, 1080).BuildValidated();
  DecodeGeometry g;
  BuildDecodeGeometry(&g, scale, header, crop);
  return g;
}

struct Built {
  std::unique_ptr<FrameProcessingConstants> c = std::make_unique<FrameProcessingConstants>();
};

// The default geometry is coding mode 0 at scale 0, built anew for each call. With wide set, the
// tests read the 8-bit values from 32-bit entries.
Built Build(const ColourSetup& setup, uint32_t format = kRGBAU8, uint32_t lut = 0, bool wide = false,
            const DecodeGeometry& g = Geometry(0, 0)) {
  Built b;
  BuildFrameProcessingConstants(b.c.get(), setup, g, format, lut, wide);
  return b;
}

// Rounds by adding a half and truncating, with the clamps before the cast because converting an
// out-of-range float to an integer is undefined. For full = 255, x = 1 gives 255.5, clamped to
// 255, and x = -0.5 gives -127, clamped to 0.
uint32_t Expected(float x, float full) {
  float v = x * full + 0.5f;
  // NaN fails the comparison and so becomes 0; written as v < 0 ? 0 : v, it would pass through.
  v = v > 0.0f ? v : 0.0f;
  v = v < full ? v : full;
  return static_cast<uint32_t>(v);
}

TEST(FrameProcessingConstantsBuilderTest, IntegerOutputTables) {
  const auto setup = MakeSetup();
  const Built u8 = Build(*setup);
  const Built i32 = Build(*setup, kRGBAU8, 0, true);
  const Built u16 = Build(*setup, kRGBAU16);
  EXPECT_EQ(u8.c->desaturation, 0.0f);
  // Steps by one over the first entries, which include the three odd curve values, then by 97 to
  // sample the rest.
  for (uint32_t i = 0; i < kOutputTableEntries; i += (i < 8 ? 1 : 97)) {
    SCOPED_TRACE(i);
    EXPECT_EQ(u8.c->outputTable.u8[i], Expected(setup->curveLut[i], 255.0f));
    EXPECT_EQ(static_cast<uint32_t>(i32.c->outputTable.i32[i]), Expected(setup->curveLut[i], 255.0f));
    EXPECT_EQ(u16.c->outputTable.u16[i], Expected(setup->curveLut[i], 65535.0f));
  }
  // NaN, negative and above-one curve values.
  EXPECT_EQ(u8.c->outputTable.u8[1], 0);
  EXPECT_EQ(u8.c->outputTable.u8[2], 0);
  EXPECT_EQ(u8.c->outputTable.u8[3], 255);
  EXPECT_EQ(u16.c->outputTable.u16[3], 65535);
  EXPECT_EQ(u8.c->outputTable.u8[kOutputTableEntries - 1], 255);
  // The rest of a u8 table is zero.
  const uint8_t* rest = u8.c->outputTable.u8 + kOutputTableEntries;
  // An 8-bit table fills only the first quarter of storage sized for four bytes per entry. The
  // array from make_unique is value-initialised, so it serves as the zeros to compare with.
  EXPECT_EQ(std::memcmp(rest, std::make_unique<uint8_t[]>(3 * kOutputTableEntries).get(), 3 * kOutputTableEntries), 0);
}

TEST(FrameProcessingConstantsBuilderTest, FloatTablesForSaturationLutsAndFloatFormats) {
  auto setup = MakeSetup();
  const Built lut = Build(*setup, kRGBAU8, 17);
  const Built f32 = Build(*setup, kRGBF32);
  setup->saturation = 0.7f;
  const Built saturated = Build(*setup, kRGBAU16);
  EXPECT_EQ(saturated.c->desaturation, (1.0f - 0.7f) * 0.33333334f);
  for (const Built* b : {&lut, &f32, &saturated}) {
    // Compared as bytes, since the curve holds a NaN, which never equals itself as a float.
    EXPECT_EQ(std::memcmp(b->c->outputTable.f32, setup->curveLut, sizeof(OutputTable)), 0);
  }
  // A NaN saturation counts as none: the table stays integer, as the kernel selector decides.
  setup->saturation = std::numeric_limits<float>::quiet_NaN();
  const Built nan = Build(*setup, kRGBAU8);
  EXPECT_FALSE(CurveFlag(nan.c->desaturation));
  // In a float table this byte would belong to entry 0, which is 0.0f, so 255 shows that the table
  // is an integer one.
  EXPECT_EQ(nan.c->outputTable.u8[3], 255);
}

// A channel's ratio is 1 / gain, and the channel with the lowest ratio is the reference. Rule 1
// targets the lower of the other two channels, and each factor is the target's ratio over that of
// the reference or source. For gains 2, 1, 1.5, green gets 1 / 0.5 = 2 to the reference and 1 /
// 0.6667 = 1.5 to the source.
TEST(FrameProcessingConstantsBuilderTest, HighlightRecoveryRules) {
  struct Case {
    float gains[3];
    int32_t reference;
    uint16_t rule1Target, rule1Source;
    float rule1ToReference, rule1ToSource, rule2ToReference, rule2ToSource;
  };
  const Case cases[] = {
      // Ratios (0.5, 1, 0.6666667): red is the reference.
      {{2.0f, 1.0f, 1.5f}, 0, 1, 2, (1.0f / 0.5f) * 1.0f, 1.0f / (1.0f / 1.5f), (1.0f / 0.5f) * (1.0f / 1.5f),
       (1.0f / 1.5f) / 1.0f},
      // All ratios 1: ties go to the lower channel.
      {{1.0f, 1.0f, 1.0f}, 0, 1, 2, 1.0f, 1.0f, 1.0f, 1.0f},
      // Ratios (1, 1, 0.5): blue is the reference; gains below 0.001 count as 0.001.
      {{1.0f, 1.0f, 2.0f}, 2, 0, 1, 2.0f, 1.0f, 2.0f, 1.0f},
      {{0.0f, 1.0f, 1.0f}, 1, 0, 2, 1000.0f, 1000.0f, 1.0f, 0.001f},
  };
  for (const Case& c : cases) {
    auto setup = MakeSetup();
    setup->highlightRecovery = 1;
    std::memcpy(setup->whiteBalanceGains, c.gains, sizeof(c.gains));
    const Built b = Build(*setup);
    SCOPED_TRACE(c.gains[0]);
    EXPECT_EQ(b.c->hrReferenceChannel, c.reference);
    EXPECT_EQ(b.c->hrRule1Target, c.rule1Target);
    EXPECT_EQ(b.c->hrRule1Source, c.rule1Source);
    // Rule 2 is rule 1 with target and source swapped, so the cases list the channels only once.
    EXPECT_EQ(b.c->hrRule2Target, c.rule1Source);
    EXPECT_EQ(b.c->hrRule2Source, c.rule1Target);
    EXPECT_FLOAT_EQ(b.c->hrRule1ToReference, c.rule1ToReference);
    EXPECT_FLOAT_EQ(b.c->hrRule1ToSource, c.rule1ToSource);
    EXPECT_FLOAT_EQ(b.c->hrRule2ToReference, c.rule2ToReference);
    EXPECT_FLOAT_EQ(b.c->hrRule2ToSource, c.rule2ToSource);
    // With a white level of 60000 the knee is 54000, the scale 1/6000 and the offset -9, so scale
    // * x + offset runs from 0 at the knee to 1 at the white level.
    const float knee = 0.9f * 60000.0f;
    EXPECT_EQ(b.c->hrRampScale, 1.0f / (60000.0f - knee));
    EXPECT_EQ(b.c->hrRampOffset, (-1.0f / (60000.0f - knee)) * knee);
  }
}

TEST(FrameProcessingConstantsBuilderTest, SwitchedOffBlocksAreZeroAndTheRestIsCopied) {
  auto setup = MakeSetup();
  setup->whiteBalanceGains[0] = 2.0f;
  setup->satCompThreshold = 0.5f;
  setup->satCompRange = 2.0f;
  setup->satCompOffset = 0.25f;
  setup->satCompLimit = 0.75f;
  setup->stageCode = 7;
  for (int i = 0; i < 9; ++i) setup->colourMatrix[i] = static_cast<float>(i + 1);
  const Built off = Build(*setup);
  const auto* bytes = reinterpret_cast<const uint8_t*>(off.c.get());
  // The saturation compression inputs above are not zero, so zeros here show that the switches
  // decide. The byte range is tied to the struct's layout and must move with its fields.
  for (size_t i = 336; i < 420; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(off.c->stageCode, 7.0f);
  EXPECT_EQ(off.c->inputBlackLevel, 256.0f);
  // Only the first two elements of each matrix row are expected: 3, 6 and 9 are left out.
  EXPECT_EQ((std::vector<float>(off.c->matrix, off.c->matrix + 6)), (std::vector<float>{1, 2, 4, 5, 7, 8}));
  // The offset is output black minus gain times input black: 128 - 2 * 256 = -384 for red. Input
  // at the black level thus lands on 128 whatever the gain.
  EXPECT_EQ(off.c->whiteBalanceOffsets[0], 128.0f - 2.0f * 256.0f);
  EXPECT_EQ(off.c->whiteBalanceOffsets[1], 128.0f - 256.0f);

  setup->gamutCompression = 1;
  setup->chromaBlend = 1;
  const Built on = Build(*setup);
  EXPECT_EQ(on.c->gamutCompression, 1);
  EXPECT_EQ(on.c->satCompScale, 1.0f / 1.75f);
  // With this bias, scale * x + bias is 0 at x = 0.25 and 1 at x = 2.
  EXPECT_EQ(on.c->satCompBias, -(1.0f / 1.75f) * 0.25f);
  EXPECT_EQ(on.c->satCompSlope, 0.5f);
  EXPECT_EQ(on.c->satCompKnee, 0.25f);
  EXPECT_EQ(on.c->satCompInvLimit, 4.0f);
  EXPECT_EQ(on.c->chromaBlendFloor, 0.02f);
  EXPECT_EQ(on.c->chromaBlendMinusHalf, -0.5f);
  // The reciprocal gains are 0.5 for red and 1 for the others, 2.5 in all. The blue weight comes
  // to 0 and the red one to -0.5 * 1.5 / 2.5 = -0.3.
  const float sum = (1.0f + 0.5f) + 1.0f;
  EXPECT_EQ(on.c->chromaBlendBlueWeight, ((1.0f - 1.0f) * 1.5f) * (1.0f / sum));
  EXPECT_EQ(on.c->chromaBlendRedWeight, ((0.5f - 1.0f) * 1.5f) * (1.0f / sum));
  EXPECT_EQ(on.c->reserved396, 0u);
}

TEST(FrameProcessingConstantsBuilderTest, GeometryAndChromaWeights) {
  const auto setup = MakeSetup();
  // This scale multiplies by two thirds: 12, 24 and 960 become 8, 16 and 640. The colour
  // difference planes are half as wide again, 320.
  const Built mode2 = Build(*setup, kRGBAU8, 0, false, Geometry(2, 1, {12, 24, 960, 480}));
  EXPECT_EQ(mode2.c->rectX, 8);
  EXPECT_EQ(mode2.c->rectY, 16);
  EXPECT_EQ(mode2.c->rectWidth, 640);
  EXPECT_EQ(mode2.c->diffRectWidth, 320);
  EXPECT_EQ(mode2.c->diffColumnDivisor, 2);
  EXPECT_EQ(mode2.c->diffRowDivisor, 2);
  EXPECT_EQ(mode2.c->chromaWeights[0], 35.0f / 144.0f);
  EXPECT_EQ(mode2.c->chromaWeights[39], 4.0f / 144.0f);
  for (uint32_t mode : {1u, 2u, 3u}) {
    for (int32_t scale = 1; scale < 4; ++scale) {
      const ChromaWeightTable& t = ChromaWeightsFor(mode, scale);
      for (int set = 0; set < 10; ++set) {
        // The numerators are integers, so the sum is exact. Four weights that add up to 1 leave an
        // even colour unchanged.
        const uint32_t sum = t.numerators[4 * set] + t.numerators[4 * set + 1] + t.numerators[4 * set + 2] +
                             t.numerators[4 * set + 3];
        EXPECT_EQ(sum, t.denominator) << mode << " " << scale << " " << set;
      }
    }
  }
  const Built full = Build(*setup, kRGBAU8, 0, false, Geometry(2, 0));
  for (float w : full.c->chromaWeights) EXPECT_EQ(w, 0.0f);
  const Built mode0 = Build(*setup, kRGBAU8, 0, false, Geometry(0, 2));
  for (float w : mode0.c->chromaWeights) EXPECT_EQ(w, 0.0f);
  // A reduced decode of coding mode 1 gets weights, so its colours survive.
  const Built mode1 = Build(*setup, kRGBAU8, 0, false, Geometry(1, 1));
  for (float w : mode1.c->chromaWeights) EXPECT_EQ(w, 0.25f);
}

class PoolTest : public testing::Test {
 protected:
  // The tests pass the same setup_ under different serials, so it is the serial that tells colour
  // setups apart for the pool, not their contents.
  ProcessParameterKey Key(uint64_t serial, uint32_t lut = 0, CropRect crop = {16, 16, 960, 480}) {
    return ProcessParameterKey{serial, kRGBAU8, lut, kInstructionSetSSE41, Geometry(0, 0, crop)};
  }
  std::unique_ptr<ColourSetup> setup_ = MakeSetup();
  ProcessParameterPool pool_;
};

TEST_F(PoolTest, SameKeyReusesItsSlotAndAnyDifferenceRefills) {
  ProcessParameterSlot* a = pool_.Acquire(Key(1), *setup_);
  EXPECT_EQ(pool_.FillCount(), 1u);
  EXPECT_EQ(a->colourSetupSerial, 1u);
  EXPECT_EQ(a->constants.rectWidth, 960);
  pool_.Release(a);
  EXPECT_EQ(pool_.Acquire(Key(1), *setup_), a);
  EXPECT_EQ(pool_.FillCount(), 1u);
  pool_.Release(a);

  ProcessParameterKey key = Key(1, 17);
  // This slot and the next two are not released, so they stay pinned to the end of the test.
  EXPECT_NE(pool_.Acquire(key, *setup_), a);
  key = Key(1, 0, {16, 16, 960, 488});
  EXPECT_NE(pool_.Acquire(key, *setup_), a);
  key = Key(1);
  key.instructionSet = kInstructionSetAVX2;
  ProcessParameterSlot* wide = pool_.Acquire(key, *setup_);
  EXPECT_NE(wide, a);
  // A table of 8-bit entries would have only its zero remainder at this position, so 255 shows
  // that the AVX2 key got 32-bit entries.
  EXPECT_EQ(wide->constants.outputTable.i32[32767], 255);
  EXPECT_EQ(pool_.FillCount(), 4u);
}

// The hash is forced to match, so the pool must compare the geometry itself; trusting the hash
// would hand the second job constants for the wrong rectangle.
TEST_F(PoolTest, EqualHashesOfDifferentGeometriesBothMiss) {
  ProcessParameterKey first = Key(5);
  ProcessParameterKey second = Key(5, 0, {32, 16, 960, 480});
  second.geometry.hash = first.geometry.hash;
  ProcessParameterSlot* a = pool_.Acquire(first, *setup_);
  ProcessParameterSlot* b = pool_.Acquire(second, *setup_);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->constants.rectX, 32);
  EXPECT_EQ(pool_.FillCount(), 2u);
}

TEST_F(PoolTest, TheLeastRecentlyUsedUnpinnedSlotIsRefilled) {
  // Index 0 is unused, so that a serial is also its index.
  ProcessParameterSlot* slots[33];
  for (uint64_t serial = 1; serial <= 32; ++serial) {
    slots[serial] = pool_.Acquire(Key(serial), *setup_);
    pool_.Release(slots[serial]);
  }
  // Touch key 1 again: key 2 is now the least recently used.
  EXPECT_EQ(pool_.Acquire(Key(1), *setup_), slots[1]);
  pool_.Release(slots[1]);
  ProcessParameterSlot* refilled = pool_.Acquire(Key(100), *setup_);
  EXPECT_EQ(refilled, slots[2]);
  pool_.Release(refilled);
  EXPECT_EQ(pool_.Acquire(Key(1), *setup_), slots[1]);
  // 32 first fills and one refill for key 100; the two repeat uses of key 1 add none.
  EXPECT_EQ(pool_.FillCount(), 33u);
}

TEST_F(PoolTest, APinnedSlotSurvivesThirtyOneOtherJobsAndManyKeys) {
  ProcessParameterSlot* held = pool_.Acquire(Key(1), *setup_);
  // These 198 keys have to share the 31 slots left, so slots are refilled many times while the
  // held one must be passed over.
  for (uint64_t serial = 2; serial < 200; ++serial) {
    ProcessParameterSlot* slot = pool_.Acquire(Key(serial), *setup_);
    ASSERT_NE(slot, held);
    pool_.Release(slot);
  }
  EXPECT_EQ(held->colourSetupSerial, 1u);
  EXPECT_EQ(pool_.PinCount(held), 1);
  // With 31 more pinned, one slot is still free; a 33rd pin finds none.
  ProcessParameterSlot* pinned[31];
  for (int i = 0; i < 31; ++i) pinned[i] = pool_.Acquire(Key(1000 + i), *setup_);
  // The held slot and these 31 make 32 pins, the whole pool. Acquire then returns null instead of
  // overwriting constants in use, so a caller has to check for it.
  EXPECT_EQ(pool_.Acquire(Key(5000), *setup_), nullptr);
  EXPECT_EQ(held->colourSetupSerial, 1u);
  for (ProcessParameterSlot* slot : pinned) pool_.Release(slot);
}

}  // namespace
}  // namespace kestrix
