// Jobs on a plug-in pipeline, with an in-process pipeline object: a frame's
// two-part job, a failed first part, stopping with second parts queued,
// the second manual flow, and preparation for a context.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include <chrono>
#include <thread>

#include "api/codec.h"
#include "api/resource_manager.h"
#include "support/codec_test_support.h"
#include "support/fake_pipeline.h"
#include "jobs/allocation_failure.h"

namespace kestrix {
namespace {

using test::FakeCodec;
using test::FakeDecodeScheduler;
using test::FakePipelineServices;
using test::RecordingCallback;
using Completion = FakeDecodeScheduler::Completion;

constexpr int kCudaRow = 1;

// The completion thread drops its reference to a job just after the job's
// callback returns, so the job's buffers reach the manager a moment after
// the host has seen the callback: wait for them, within a bound.
size_t InUseAfterSettling(ResourceManager& manager) {
  for (int i = 0; i < 2000 && manager.InUseCount() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return manager.InUseCount();
}
constexpr int kHalideRow = 5;

// A codec configured for CUDA on the fake services, with a resource manager
// of its own over them so that the test can count the buffers.
struct PluginCodec {
  FakePipelineServices services;
  FakeCodec fake;
  ResourceManager* manager;
  int context = 0;
  int queue = 0;

  explicit PluginCodec(uint32_t pipeline = kestrixPipelineCUDA, bool objectsProcess = true)
      : fake(Completion::Held, true, [this](int row) {
          return row == kCudaRow || row == kHalideRow ? &services : nullptr;
        }),
        manager(new ResourceManager(pipeline, &services)) {
    services.objectsProcess = objectsProcess;
    IKestrixConfiguration* config = nullptr;
    IKestrixConfigurationEx* configEx = nullptr;
    fake.codec->QueryInterface(IID_IKestrixConfiguration, reinterpret_cast<void**>(&config));
    fake.codec->QueryInterface(IID_IKestrixConfigurationEx, reinterpret_cast<void**>(&configEx));
    configEx->SetResourceManager(manager);
    config->SetPipeline(static_cast<KestrixPipeline>(pipeline), &context, &queue);
    config->Release();
    configEx->Release();
  }
  // The completion thread may still hold a job, and through it the codec,
  // when the test lets go: the codec must be gone before the services are.
  // (A test that stopped early may still hold a job of its own.)
  ~PluginCodec() {
    if (fake.codec && !::testing::Test::HasFatalFailure()) fake.codec->FlushJobs();
    fake.ReleaseCodec();
    manager->EvictAll();
    manager->Release();
  }
  test::FakePipelineObject& Object() { return *services.LastObject(); }
  IKestrixJob* FrameJob(const test::TestFrame& frame) {
    JobBufferSet set = test::FrameJobBuffers(frame);
    IKestrixJob* job = nullptr;
    EXPECT_EQ(fake.Impl().CreateDecodeJob(&job, nullptr, frame.state.allowedJobFlags, 0, nullptr, &set), S_OK);
    return job;
  }
};

TEST(PluginJobs, SupportedJobFlagsFollowThePipelineObject) {
  {
    FakeCodec cpu;
    ASSERT_EQ(cpu.Impl().EnsurePipelineReady(), S_OK);
    EXPECT_EQ(cpu.Impl().Worker().GetSupportedJobFlags(), 0x0F);
  }
  {
    PluginCodec cuda;
    ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), S_OK);
    EXPECT_EQ(cuda.fake.Impl().Worker().GetSupportedJobFlags(), 0x71);
  }
  {
    PluginCodec refusing(kestrixPipelineCUDA, false);
    EXPECT_EQ(refusing.fake.Impl().EnsurePipelineReady(), E_FAIL);
  }
  {
    PluginCodec halide(kestrixPipelineHalide);
    ASSERT_EQ(halide.fake.Impl().EnsurePipelineReady(), S_OK);
    EXPECT_EQ(halide.fake.Impl().Worker().GetSupportedJobFlags(), 0xF1);
  }
}

TEST(PluginJobs, AFramesJobCallsBackOnlyAfterItsSecondPart) {
  PluginCodec cuda;
  ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), S_OK);
  const test::TestFrame frame = test::MakeTestFrame(0x71);
  IKestrixJob* job = cuda.FrameJob(frame);
  ASSERT_EQ(job->Submit(), S_OK);
  ASSERT_EQ(cuda.fake.scheduler->HeldCount(), 1u);
  EXPECT_EQ(cuda.fake.scheduler->Submitted()[0].setup, nullptr);  // the CPU part only decodes
  EXPECT_EQ(cuda.services.LiveMappings(), 1u);
  cuda.fake.scheduler->Finish(0);
  // The second part is dispatched on the worker's own thread.
  for (int i = 0; i < 2000 && cuda.Object().HeldCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(cuda.Object().HeldCount(), 1u);
  EXPECT_EQ(cuda.services.LiveMappings(), 0u);  // unmapped before the object sees it
  EXPECT_FALSE(cuda.fake.callback->WaitForEvents(1, 50));
  cuda.Object().Finish(0);
  ASSERT_TRUE(cuda.fake.callback->WaitForEvents(1));
  const auto event = cuda.fake.callback->Events()[0];
  EXPECT_EQ(event.kind, RecordingCallback::Kind::Process);
  EXPECT_EQ(event.result, S_OK);
  auto images = cuda.fake.callback->TakeImages();
  ASSERT_EQ(images.size(), 1u);
  KestrixResourceType type{};
  images[0]->GetResourceType(&type);
  EXPECT_EQ(type, kestrixResourceTypeBufferCUDA);
  void* context = nullptr;
  void* queue = nullptr;
  images[0]->GetResourceContextAndCommandQueue(&context, &queue);
  EXPECT_EQ(context, &cuda.context);
  EXPECT_EQ(queue, &cuda.queue);
  images[0]->Release();
  job->Release();
  EXPECT_EQ(InUseAfterSettling(*cuda.manager), 0u);
}

TEST(PluginJobs, AFailedFirstPartEndsTheJobWithoutASecond) {
  PluginCodec cuda;
  ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), S_OK);
  IKestrixJob* job = cuda.FrameJob(test::MakeTestFrame(0x71));
  ASSERT_EQ(job->Submit(), S_OK);
  cuda.fake.scheduler->Finish(0, false);
  ASSERT_TRUE(cuda.fake.callback->WaitForEvents(1));
  EXPECT_EQ(cuda.fake.callback->Events()[0].result, E_FAIL);
  EXPECT_FALSE(cuda.fake.callback->Events()[0].withImage);
  EXPECT_EQ(cuda.Object().SubmittedCount(), 0u);
  job->Release();
  EXPECT_EQ(InUseAfterSettling(*cuda.manager), 0u);
  EXPECT_EQ(cuda.services.LiveMappings(), 0u);
}

TEST(PluginJobs, StoppingWithSecondPartsQueuedFailsEachJobOnce) {
  PluginCodec cuda;
  ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), S_OK);
  std::vector<IKestrixJob*> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(cuda.FrameJob(test::MakeTestFrame(0x71)));
    ASSERT_EQ(jobs.back()->Submit(), S_OK);
  }
  // The engine finishes its parts while the worker stops: their second parts
  // find the dispatch thread gone.
  cuda.fake.scheduler->SetFinishHeldOnWaitForAll(true);
  cuda.fake.Impl().Worker().Stop();
  const auto events = cuda.fake.callback->Events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& event : events) EXPECT_EQ(event.result, E_FAIL);
  EXPECT_EQ(cuda.services.objectSubmissions.load(), 0u);
  EXPECT_EQ(InUseAfterSettling(*cuda.manager), 0u);
  EXPECT_EQ(cuda.services.LiveMappings(), 0u);
  for (IKestrixJob* job : jobs) job->Release();
}

// Out of memory on the thread that reports a first part: the job is queued
// for its second part all the same (the dispatch queue passes several of its
// blocks here), and each job calls back once.
TEST(PluginJobs, FirstPartsReportedWhileNothingCanBeAllocatedEachGetTheirSecond) {
  constexpr size_t kJobs = 200;
  PluginCodec cuda;
  ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), S_OK);
  const test::TestFrame frame = test::MakeTestFrame(0x71);
  for (size_t i = 0; i < kJobs; ++i) {
    IKestrixJob* job = cuda.FrameJob(frame);
    ASSERT_EQ(job->Submit(), S_OK);
    bool threw = false;
    test::FailAllocationsOnThisThread(true);
    try {
      cuda.fake.scheduler->Finish(0);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    test::FailAllocationsOnThisThread(false);
    ASSERT_FALSE(threw) << "job " << i;
    for (int w = 0; w < 2000 && cuda.Object().HeldCount() == 0; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(cuda.Object().HeldCount(), 1u) << "job " << i;
    cuda.Object().Finish(0);
    ASSERT_TRUE(cuda.fake.callback->WaitForEvents(i + 1)) << "job " << i;
    job->Release();
  }
  const auto events = cuda.fake.callback->Events();
  ASSERT_EQ(events.size(), kJobs);
  for (const auto& event : events) EXPECT_EQ(event.result, S_OK);
  for (IKestrixProcessedImage* image : cuda.fake.callback->TakeImages()) image->Release();
  EXPECT_EQ(InUseAfterSettling(*cuda.manager), 0u);
}

TEST(PluginJobs, TheSecondFlowProcessesOnThePipelineObject) {
  PluginCodec cuda;
  ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), S_OK);
  const test::TestFrame frame = test::MakeTestFrame(0x71);
  IKestrixManualDecoderFlow2* flow = nullptr;
  ASSERT_EQ(cuda.fake.codec->QueryInterface(IID_IKestrixManualDecoderFlow2, reinterpret_cast<void**>(&flow)), S_OK);
  void* decoded = cuda.services.AllocateBuffer(nullptr, nullptr, frame.state.decodedSizeBytes, 0);
  void* processed = cuda.services.AllocateBuffer(nullptr, nullptr, frame.state.processedSizeBytes, 0);
  IKestrixJob* job = nullptr;
  ASSERT_EQ(flow->CreateJobProcess(&cuda.context, &cuda.queue, const_cast<FrameState*>(&frame.state), decoded, nullptr,
                                   processed, nullptr, &job),
            S_OK);
  ASSERT_EQ(job->Submit(), S_OK);
  EXPECT_EQ(cuda.Object().SubmittedFlags(), std::vector<uint8_t>{0x70});
  cuda.Object().Finish(0);
  ASSERT_TRUE(cuda.fake.callback->WaitForEvents(1));
  auto images = cuda.fake.callback->TakeImages();
  ASSERT_EQ(images.size(), 1u);
  void* resource = nullptr;
  images[0]->GetResource(&resource);
  EXPECT_EQ(resource, processed);  // the host's buffer, which stays the host's
  images[0]->Release();
  job->Release();
  flow->Release();
  cuda.services.ReleaseBuffer(nullptr, nullptr, decoded);
  cuda.services.ReleaseBuffer(nullptr, nullptr, processed);
}

TEST(PluginJobs, PreparingForAContextAsksThePipelineObject) {
  PluginCodec cuda;
  for (bool prepared : {true, false}) {
    ASSERT_EQ(cuda.fake.Impl().EnsurePipelineReady(), prepared ? S_OK : S_OK);
    cuda.Object().prepareResult = prepared;
    int key = 0;
    ASSERT_EQ(cuda.fake.codec->PreparePipeline(kestrixPipelineCUDA, &key, &key, &key), S_OK);
    ASSERT_EQ(cuda.fake.codec->FlushJobs(), S_OK);
    const auto events = cuda.fake.callback->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, RecordingCallback::Kind::Prepared);
    EXPECT_EQ(events.back().result, prepared ? S_OK : E_FAIL);
  }
}

}  // namespace
}  // namespace kestrix
