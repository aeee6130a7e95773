// Whole frames through the job scheduler with each services object: the
// built-in SSE 4.1 one and the AVX and AVX2 objects of the real Vektane
// libraries. Every coding mode, two scales, integer and float formats: the
// decoded planes and the processed image are the same bytes, the AVX
// records' 32-bit output tables included.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "colour/colour_setup_builder.h"
#include "colour/colour_setup_test_keys.h"
#include "colour/gamma_lut.h"
#include "isa/sse41_services.h"
#include "jobs/job_scheduler.h"
#include "jobs/plugins/simd_services_registry.h"
#include "platform/cpu_features.h"
#include "support/frame_encoder.h"
#include "support/frame_header_builder.h"
#include "support/scheduler_fixture.h"
#include "support/test_encoder.h"

// Only where the configuration builds the libraries (KX_BUILD_AVX_LIBRARIES).
#if defined(KX_VEKTANE_FOLDER)

namespace kestrix {
namespace {

// 768 splits into 48 blocks of 16 or 32 of 24, and 432 into 54 of 8, 36 of 12 or 72 of 6. The
// block count in RandomFrame therefore divides without a remainder; another size has to keep that.
constexpr std::uint16_t kWidth = 768, kHeight = 432;  // whole macroblocks of every coding mode

int BlockWidth(int mode) { return mode <= 1 ? 16 : 24; }
int BlockHeight(int mode) { return mode <= 1 ? 8 : mode == 2 ? 12 : 6; }

// The content follows from the mode, the deblocking level and the seed alone, so a failing
// combination can be run again with the same bytes. Mode 0 has an encoder of its own; the other
// modes share the partitioned one.
std::vector<std::uint8_t> RandomFrame(int mode, std::uint32_t deblockLevel, std::uint32_t seed) {
  if (mode == 0) return test::EncodeRandomMode0Frame(kWidth, kHeight, 4, 3, deblockLevel, seed);
  const int blockWidth = BlockWidth(mode), blockHeight = BlockHeight(mode);
  const std::array<int, 2> positions = test::PartitionedBlockPositions(mode);
  std::mt19937 random(seed);
  // One entry for each block of the frame: mode 1 has 48 * 54 = 2592, mode 2 has 32 * 36 = 1152
  // and mode 3 has 32 * 72 = 2304.
  std::vector<test::PartitionedMacroblockLevels> mbs(static_cast<std::size_t>(kWidth / blockWidth) * (kHeight / blockHeight));
  for (auto& mb : mbs) {
    for (auto* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
      // The address tells which block this is: y0 and y1 take their length from positions[0], a
      // and b from positions[1].
      const bool luma = block == &mb.y0 || block == &mb.y1;
      block->assign(static_cast<std::size_t>(positions[luma ? 0 : 1]), 0);
      (*block)[0] = luma ? 100 + static_cast<int>(random() % 400) : static_cast<int>(random() % 120) - 60;
      // The first value is 100 to 499 for luma and -60 to 59 for the others. Positions 1 to 7 get
      // -4 to 4 and the rest stay zero. The casts to signed come before the subtraction, which
      // would wrap below zero in unsigned arithmetic.
      for (std::size_t p = 1; p < std::min<std::size_t>(block->size(), 8); ++p)
        (*block)[p] = static_cast<std::int32_t>(random() % 9) - 4;
    }
    // Keeps four bits for each deblocking level: level 1 masks with 0xF, level 2 with 0xFF, and
    // level 0 leaves nothing. The shift is defined only below level 8.
    mb.sideInfo = static_cast<std::uint32_t>(random()) & ((1u << (4 * deblockLevel)) - 1);
  }
  test::FrameHeaderBuilder builder;
  builder.Quantiser(3).NoiseSeeds(seed, ~seed).NoiseLevels(600, 900);
  return test::EncodePartitionedFrame(builder, mode, kWidth, kHeight, mbs, 4, 3, deblockLevel, mode == 3 ? 1 : 0);
}

struct Output {
  std::vector<std::uint8_t> decoded, processed;
};

// Builds a new frame and a new scheduler for each call, so no state passes from one services
// object to the next. A refused job gives empty vectors, which the caller's check for a nonzero
// byte then rejects.
Output DecodeAndProcess(SimdServices* services, const std::vector<std::uint8_t>& bitstream,
                        const test::SchedulerFrameOptions& options, const ColourSetupKey& key) {
  test::SchedulerFrame frame(options, bitstream);
  // EXPECT and not ASSERT, as the fatal form can only stand in a function that returns void.
  EXPECT_TRUE(BuildColourSetup(frame.SetupSlot().setup, key));
  JobScheduler scheduler(4);
  scheduler.SetSimdServices(services);
  test::CountingSink sink;
  scheduler.SetOwner(&sink);
  if (!scheduler.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), test::FakeJob(1))) {
    ADD_FAILURE() << "the job was refused " << frame.Header().frameWidth << "x" << frame.Header().frameHeight << " crop " << frame.Crop()[0] << "," << frame.Crop()[1] << "," << frame.Crop()[2] << "," << frame.Crop()[3];
    return {};
  }
  // Both waits come before the planes are read. The sink is also destroyed before the scheduler
  // that points at it, so no job may still be running when this function returns.
  sink.WaitForTotal(1);
  scheduler.WaitForAll();
  EXPECT_TRUE(sink.AllOk());
  return {frame.Decoded(), frame.Processed()};
}

TEST(ServicesFrames, EveryServicesObjectGivesTheSameBytes) {
  if (!platform::DetectCpuFeatures().avx) GTEST_SKIP() << "the processor has no AVX: only SSE 4.1 decodes";
  SimdServicesRegistry registry(&SSE41Services::Instance(), {});
  registry.LoadLibraries(KX_VEKTANE_FOLDER);
  std::vector<SimdServices*> wide;
  // A set the registry does not find is skipped here; the count below then fails, as it wants one
  // object on a processor with AVX and two on one with AVX2.
  for (std::uint32_t set : {kInstructionSetAVX, kInstructionSetAVX2})
    if (SimdServices* s = registry.FindByInstructionSet(set)) wide.push_back(s);
  ASSERT_EQ(wide.size(), platform::DetectCpuFeatures().avx2 ? 2u : 1u);

  ColourSetupKey plain = colour_test::DaylightRec709Key();
  colour_test::SetNeutralToneCurve(plain);
  ColourSetupKey options = plain;  // highlight recovery, gamut compression and a tone-curve saturation
  options.highlightRecovery = 1;
  options.gamutCompressionEnable = 1;
  options.toneCurveSaturation = 0.7f;
  const std::uint32_t formats[] = {0x72676261u, 0x3136696cu, 0x66333261u};  // RGBAU8, RGBU16, BGRAF32
  for (int mode = 0; mode < 4; ++mode) {
    // Seeds 40 to 43, one for each mode. The same bitstream serves both scales, all formats and
    // both keys.
    const std::vector<std::uint8_t> bitstream = RandomFrame(mode, mode == 2 ? 1 : 2, 40u + mode);
    // Coding mode 3 frames lack the partition of full scale.
    for (std::int32_t scale = mode == 3 ? 1 : 0; scale <= (mode == 3 ? 2 : 1); ++scale) {
      for (std::uint32_t format : formats) {
        for (const ColourSetupKey* key : {&plain, &options}) {
          SCOPED_TRACE("mode " + std::to_string(mode) + ", scale " + std::to_string(scale) + ", format " +
                       std::to_string(format) + (key == &plain ? ", plain" : ", options"));
          test::SchedulerFrameOptions o;
          o.codingMode = static_cast<std::uint32_t>(mode);
          o.width = kWidth;
          o.height = kHeight;
          o.tileColumns = 4;
          o.tileRows = 3;
          o.scaleIndex = scale;
          o.resourceFormat = format;
          // Off the frame's edges by whole macroblocks.
          const std::uint32_t bw = BlockWidth(mode), bh = BlockHeight(mode);
          // Mode 0 gives {16, 8, 720, 416} and mode 3 gives {24, 6, 696, 420}.
          o.crop = {bw, bh, kWidth - 3 * bw, kHeight - 2 * bh};
          const Output reference = DecodeAndProcess(&SSE41Services::Instance(), bitstream, o, *key);
          // Without this an empty or all-zero image would make the comparisons below hold for
          // nothing.
          ASSERT_TRUE(std::any_of(reference.processed.begin(), reference.processed.end(),
                                  [](std::uint8_t b) { return b != 0; }));
          for (SimdServices* services : wide) {
            const Output got = DecodeAndProcess(services, bitstream, o, *key);
            // Compared inside ASSERT_TRUE, so a failure prints the object's name and not the
            // contents of the planes.
            ASSERT_TRUE(got.decoded == reference.decoded) << services->GetName();
            ASSERT_TRUE(got.processed == reference.processed) << services->GetName();
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrix

#endif  // KX_VEKTANE_FOLDER
