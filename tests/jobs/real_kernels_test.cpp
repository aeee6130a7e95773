// The scheduler with the built-in SSE 4.1 tile decoders: whatever the number
// of workers and however the tiles interleave, a frame decodes to the same
// planes (and frame-pass output) as on one worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "colour/colour_setup_builder.h"
#include "colour/colour_setup_test_keys.h"
#include "colour/gamma_lut.h"
#include "isa/sse41_services.h"
#include "jobs/job_scheduler.h"
#include "platform/cpu_features.h"
#include "support/scheduler_fixture.h"

namespace kestrix {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint16_t kWidth = 1024, kHeight = 544;
constexpr int kRuns = 2;
#else
constexpr uint16_t kWidth = 4096, kHeight = 2160;
constexpr int kRuns = 4;
#endif

std::vector<uint8_t> Decode(JobScheduler& scheduler, test::SchedulerFrame& frame, uint8_t flags) {
  test::CountingSink sink;
  scheduler.SetOwner(&sink);
  std::fill(frame.Decoded().begin(), frame.Decoded().end(), uint8_t{0x5A});
  EXPECT_TRUE(scheduler.SubmitDecodeJob(flags, nullptr, frame.Descriptor(), test::FakeJob(1)));
  sink.WaitForTotal(1);
  scheduler.WaitForAll();
  return frame.Decoded();
}

TEST(RealKernelsTest, AnyWorkerCountDecodesTheFrameOfOneWorker) {
  if (!platform::CurrentCpuFeatures().sse41) GTEST_SKIP() << "no SSE 4.1";
  for (uint32_t deblockLevel : {0u, 2u}) {
    SCOPED_TRACE(deblockLevel);
    test::SchedulerFrameOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.tileColumns = 16;
    options.tileRows = 8;
    test::SchedulerFrame frame(options, test::EncodeRandomMode0Frame(kWidth, kHeight, 16, 8, deblockLevel, 11));
    SimdServices* services = &SSE41Services::Instance();
    JobScheduler single(1);
    single.SetSimdServices(services);
    const uint8_t flags = deblockLevel ? 0x07 : 0x03;  // tiles, then the frame pass when there is one
    const std::vector<uint8_t> reference = Decode(single, frame, flags);
    JobScheduler parallel(platform::LogicalProcessorCount());
    parallel.SetSimdServices(services);
    for (int run = 0; run < kRuns; ++run) {
      ASSERT_TRUE(Decode(parallel, frame, flags) == reference) << "run " << run;
    }
    // The planes were written: the fill pattern is gone from plane 0.
    EXPECT_NE(reference[0], 0x5A);
  }
}

// A frame of 16 x 8 tiles of random content with a colour set-up the row
// kernels convert.
std::unique_ptr<test::SchedulerFrame> ConvertibleFrame(uint32_t seed) {
  test::SchedulerFrameOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.tileColumns = 16;
  options.tileRows = 8;
  auto frame =
      std::make_unique<test::SchedulerFrame>(options, test::EncodeRandomMode0Frame(kWidth, kHeight, 16, 8, 0, seed));
  ColourSetupKey key = colour_test::DaylightRec709Key();
  colour_test::SetNeutralToneCurve(key);
  EXPECT_TRUE(BuildColourSetup(frame->SetupSlot().setup, key));
  return frame;
}

// With the table-A row kernels too: bands convert as soon as the tile rows
// they read are decoded, and the image is the one of a single worker.
TEST(RealKernelsTest, BandsOverlappingTilesConvertTheImageOfOneWorker) {
  if (!platform::CurrentCpuFeatures().sse41) GTEST_SKIP() << "no SSE 4.1";
  const std::unique_ptr<test::SchedulerFrame> converted = ConvertibleFrame(23);
  test::SchedulerFrame& frame = *converted;

  SimdServices* services = &SSE41Services::Instance();
  auto convert = [&](JobScheduler& scheduler) {
    test::CountingSink sink;
    scheduler.SetOwner(&sink);
    std::fill(frame.Processed().begin(), frame.Processed().end(), uint8_t{0});
    EXPECT_TRUE(scheduler.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), test::FakeJob(1)));
    sink.WaitForTotal(1);
    scheduler.WaitForAll();
    return frame.Processed();
  };
  JobScheduler single(1);
  single.SetSimdServices(services);
  const std::vector<uint8_t> reference = convert(single);
  // A picture, not a flat fill: the red samples of the first row differ.
  const DecodeGeometry g = frame.Geometry();
  bool varies = false;
  for (uint32_t x = 1; x < g.rectWidth && !varies; ++x) varies = reference[4 * x] != reference[0];
  ASSERT_TRUE(varies);
  JobScheduler parallel(platform::LogicalProcessorCount());
  parallel.SetSimdServices(services);
  for (int run = 0; run < kRuns; ++run) ASSERT_TRUE(convert(parallel) == reference) << "run " << run;
}

// A damaged frame (one tile without bits, the last one cut short) gives the
// same picture whatever the reused decode buffer held: the tiles that run
// out are zero from where they stopped.
TEST(RealKernelsTest, ADamagedFrameGivesOnePictureWhateverTheDecodeBufferHeld) {
  if (!platform::CurrentCpuFeatures().sse41) GTEST_SKIP() << "no SSE 4.1";
  const std::unique_ptr<test::SchedulerFrame> damaged = ConvertibleFrame(31);
  test::SchedulerFrame& frame = *damaged;
  FrameHeader& header = frame.Header();
  const uint32_t last = header.TileOffsetCount() - 1;
  header.tileOffsets[20] = header.tileOffsets[21];
  header.bitstreamSize = header.tileOffsets[last] + (header.bitstreamSize - header.tileOffsets[last]) / 3;

  JobScheduler scheduler(4);
  scheduler.SetSimdServices(&SSE41Services::Instance());
  auto picture = [&](uint8_t garbage) {
    test::CountingSink sink;
    scheduler.SetOwner(&sink);
    std::fill(frame.Decoded().begin(), frame.Decoded().end(), garbage);
    std::fill(frame.Processed().begin(), frame.Processed().end(), uint8_t{0});
    EXPECT_TRUE(scheduler.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), test::FakeJob(1)));
    sink.WaitForTotal(1);
    scheduler.WaitForAll();
    return frame.Processed();
  };
  const std::vector<uint8_t> first = picture(0x5A);
  EXPECT_TRUE(picture(0xC3) == first);
  // The last macroblock of the cut tile, bottom right of the frame.
  const auto* plane0 = reinterpret_cast<const uint16_t*>(frame.Decoded().data());
  for (uint32_t y = kHeight - 8; y < kHeight; ++y) {
    for (uint32_t x = kWidth - 16; x < kWidth; ++x) ASSERT_EQ(plane0[size_t{y} * kWidth + x], 0) << x << "," << y;
  }
}

}  // namespace
}  // namespace kestrix
