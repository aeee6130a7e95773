#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "jobs/decode_job_state.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/job_scheduler.h"
#include "jobs/tile_context.h"
#include "support/scheduler_fixture.h"

namespace kestrix {
namespace {

using test::CountingSink;
using test::FakeJob;
using test::FakeSimdServices;
using test::SchedulerFrame;
using test::SchedulerFrameOptions;

// Kernels that write what they own, so overlapping writes would show as races.
bool WritingTile(TileContext* context, const DecodeJobState*, const uint8_t*) {
  for (uint32_t y = 0; y < context->tileBlocksDown * 8u; ++y) {
    for (uint32_t x = 0; x < context->tileWidth; ++x) context->plane0[size_t{y} * context->plane0Stride + x] = 7;
  }
  return true;
}

void ReadingRows(uint8_t* out, const FrameProcessingConstants* constants, const uint16_t* plane0, const int16_t*,
                 const int16_t*, const uint32_t* rect, uint16_t stride, uint16_t firstRow, uint16_t rowCount,
                 const float*, uint32_t) {
  uint32_t sum = static_cast<uint32_t>(constants->rectWidth);
  for (uint32_t y = firstRow; y < uint32_t{firstRow} + rowCount; ++y) {
    sum += plane0[size_t{y} * stride + rect[0]];
    out[size_t{y - rect[1]} * rect[2] * 4] = static_cast<uint8_t>(sum);
  }
}

struct Fixture {
  FakeSimdServices services;
  CountingSink sink;
  Fixture() {
    services.tileDecode = WritingTile;
    services.rowKernel = ReadingRows;
  }
};

TEST(JobSchedulerConcurrencyTest, ConcurrentSubmittersEachGetOnePartDonePerJob) {
  Fixture f;
  JobScheduler scheduler(4);
  scheduler.SetOwner(&f.sink);
  scheduler.SetSimdServices(&f.services);
  constexpr int kThreads = 4, kJobs = 24;
  std::vector<std::unique_ptr<SchedulerFrame>> frames;
  for (int t = 0; t < kThreads; ++t) {
    SchedulerFrameOptions options;
    options.colourSetupSerial = 1 + t % 2;
    options.height = 160;
    frames.push_back(std::make_unique<SchedulerFrame>(options));
  }
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int j = 0; j < kJobs; ++j) {
        if (!scheduler.SubmitDecodeJob(0x0F, frames[t]->Setup(), frames[t]->Descriptor(), FakeJob(t * 1000 + j + 1))) {
          ++refused;
        }
        // Each frame's buffers serve one job at a time.
        while (f.sink.CountFor(FakeJob(t * 1000 + j + 1)) == 0) std::this_thread::yield();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  scheduler.WaitForAll();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(f.sink.Total(), kThreads * kJobs);
}

TEST(JobSchedulerConcurrencyTest, WaitForAllAndDestructionWhileGraphsRun) {
  Fixture f;
  SchedulerFrameOptions options;
  options.height = 160;
  std::vector<std::unique_ptr<SchedulerFrame>> frames;
  for (int i = 0; i < 16; ++i) frames.push_back(std::make_unique<SchedulerFrame>(options));
  for (int round = 0; round < 3; ++round) {
    auto scheduler = std::make_unique<JobScheduler>(3);
    scheduler->SetOwner(&f.sink);
    scheduler->SetSimdServices(&f.services);
    for (int i = 0; i < 16; ++i) {
      ASSERT_TRUE(scheduler->SubmitDecodeJob(0x0F, frames[i]->Setup(), frames[i]->Descriptor(), FakeJob(i + 1)));
    }
    if (round == 0) {
      scheduler->WaitForAll();
      EXPECT_EQ(f.sink.Total(), 16);
    }
    scheduler.reset();  // waits for what still runs
    EXPECT_EQ(f.sink.Total(), 16 * (round + 1));
  }
}

}  // namespace
}  // namespace kestrix
