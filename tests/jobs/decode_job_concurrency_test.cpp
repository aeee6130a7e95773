// Host threads creating, submitting, aborting and releasing jobs while the
// engine reports parts from its own threads: every submitted job calls back
// exactly once, and each thread's jobs in the order it submitted them.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include "api/codec.h"
#include "support/codec_test_support.h"

namespace kestrix {
namespace {

constexpr int kThreads = 4;
// Must stay below 1000: a job's tag is thread x 1000 + index, and the callback takes it apart
// again by division.
constexpr int kJobsPerThread = 40;

TEST(DecodeJobConcurrency, EverySubmittedJobCallsBackOnceInItsThreadsOrder) {
  test::FakeCodec fake(test::FakeDecodeScheduler::Completion::Threaded);
  const test::TestFrame frame = test::MakeTestFrame(0x0F);
  std::mutex lock;
  std::array<std::vector<int>, kThreads> completed;
  fake.callback->OnJobDone([&](IKestrixJob* job, HRESULT result, IKestrixProcessedImage*) {
    void* tag = nullptr;
    job->GetUserData(&tag);
    const auto value = reinterpret_cast<intptr_t>(tag);
    std::lock_guard guard(lock);
    EXPECT_EQ(result, S_OK);
    completed[value / 1000].push_back(static_cast<int>(value % 1000));
  });
  // Each host thread writes only its own entry, and the test reads them after the joins, so no
  // lock is needed.
  std::array<std::vector<int>, kThreads> submitted;
  std::vector<std::thread> hosts;
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      for (int i = 0; i < kJobsPerThread; ++i) {
        JobBufferSet set = test::FrameJobBuffers(frame);
        IKestrixJob* job = nullptr;
        ASSERT_EQ(fake.Impl().CreateDecodeJob(&job, nullptr, 0x0F, 0, nullptr, &set), S_OK);
        // Set before Submit, since the callback can run on an engine thread before Submit returns.
        // Job 7 of thread 2 carries 2007.
        job->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(t * 1000 + i)));
        // Every fifth job is aborted, 8 of each thread's 40. It must refuse submission and never
        // show up among the completed ones.
        if (i % 5 == 4) {
          EXPECT_EQ(job->Abort(), S_OK);
          EXPECT_EQ(job->Submit(), E_FAIL);
        } else {
          EXPECT_EQ(job->Submit(), S_OK);
          submitted[t].push_back(i);
        }
        // Dropped while the job may still be running, so the codec has to keep it alive until its
        // callback.
        job->Release();
        // Takes whatever images have arrived, other threads' included; the call after the flush
        // collects the rest.
        for (IKestrixProcessedImage* image : fake.callback->TakeImages()) image->Release();
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  for (IKestrixProcessedImage* image : fake.callback->TakeImages()) image->Release();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(completed[t], submitted[t]) << "thread " << t;
  // 4 x (40 - 8) = 128 callbacks.
  EXPECT_EQ(fake.callback->Events().size(), size_t{kThreads} * (kJobsPerThread - kJobsPerThread / 5));
}

}  // namespace
}  // namespace kestrix
