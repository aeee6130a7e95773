// The codec as a host sees it: its interfaces, pipeline preparation threads,
// FlushJobs, sidecar reports to a callback that throws, and the last
// reference going on any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "api/codec.h"
#include "clip_test_support.h"
#include "jobs/engine_thread.h"
#include "support/codec_test_support.h"
#include "support/first_processor_only.h"
#include "support/test_callback.h"
#include "support/test_pipeline_device.h"

namespace kestrix {
namespace {

using test::FakeCodec;
using test::RecordingCallback;
using Completion = test::FakeDecodeScheduler::Completion;

// Waits until the codec has let go of the callback (its destruction did).
bool WaitUntilCodecGone(RecordingCallback* callback, ULONG othersHolding) {
  for (int i = 0; i < 2000 && callback->References() > othersHolding; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  WaitForLibraryThreads();
  return callback->References() == othersHolding;
}

TEST(Codec, QueryInterfaceAnswersItsOwnInterfacesAndTearOffs) {
  FakeCodec fake;
  const IID* const answered[] = {&IID_IUnknown,
                                 &IID_IKestrix,
                                 &IID_IKestrixConfiguration,
                                 &IID_IKestrixConfigurationEx,
                                 &IID_IKestrixConstants,
                                 &IID_IKestrixToneCurve,
                                 &IID_IKestrixManualDecoderFlow1,
                                 &IID_IKestrixManualDecoderFlow2};
  for (const IID* iid : answered) {
    IUnknown* object = nullptr;
    ASSERT_EQ(fake.codec->QueryInterface(*iid, reinterpret_cast<void**>(&object)), S_OK);
    ASSERT_NE(object, nullptr);
    // Every answer counts on the codec.
    EXPECT_EQ(fake.codec->AddRef(), 3u);
    fake.codec->Release();
    IKestrix* back = nullptr;
    const bool isConfiguration = iid == &IID_IKestrixConfiguration || iid == &IID_IKestrixConfigurationEx;
    EXPECT_EQ(object->QueryInterface(IID_IKestrix, reinterpret_cast<void**>(&back)),
              isConfiguration ? E_NOINTERFACE : S_OK);
    if (back) {
      EXPECT_EQ(back, fake.codec);
      back->Release();
    }
    object->Release();
  }
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(fake.codec->QueryInterface(IID_IKestrixClip, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(fake.codec->QueryInterface(IID_IKestrix, nullptr), E_POINTER);
}

// Holds every preparation of the codec inside PreparePipelineComplete until
// Release, or the end of its life.
class HeldPreparations {
 public:
  explicit HeldPreparations(FakeCodec& fake) : released_(release_.get_future().share()) {
    fake.callback->OnPrepared([this](void*, HRESULT) {
      ++entered_;
      released_.wait();
    });
  }
  ~HeldPreparations() { Release(); }
  void WaitUntilOneIsHeld() const {
    while (entered_.load() == 0) std::this_thread::yield();
  }
  void Release() {
    if (!releasedOnce_) release_.set_value();
    releasedOnce_ = true;
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::atomic<int> entered_{0};
  bool releasedOnce_ = false;
};

TEST(CodecConcurrency, OneCpuPreparationRunsPerContextAndQueue) {
  FakeCodec fake;
  HeldPreparations held(fake);
  int tag = 0;
  ASSERT_EQ(fake.codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, &tag), S_OK);
  held.WaitUntilOneIsHeld();
  EXPECT_EQ(fake.codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, &tag), S_FALSE);
  int context = 0;
  EXPECT_EQ(fake.codec->PreparePipeline(kestrixPipelineCPU, &context, nullptr, nullptr), S_OK);
  held.Release();
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  auto events = fake.callback->Events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event.kind, RecordingCallback::Kind::Prepared);
    EXPECT_EQ(event.result, S_OK);
  }
  // After it reported, the same pair may be prepared again.
  EXPECT_EQ(fake.codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, &tag), S_OK);
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_EQ(fake.callback->Events().size(), 3u);
  EXPECT_EQ(fake.callback->Events().back().userData, &tag);
}

// The preparation thread lets no exception of the host's out: the codec's
// bookkeeping of the preparation still ends, and the pair may be prepared again.
TEST(Codec, AThrowingPreparationCallbackIsCalledOnceAndThePairCanBePreparedAgain) {
  FakeCodec fake;
  std::atomic<int> calls{0};
  fake.callback->OnPrepared([&](void*, HRESULT) {
    if (++calls == 1) throw std::runtime_error("host callback fails");
  });
  int tag = 0;
  ASSERT_EQ(fake.codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, &tag), S_OK);
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_EQ(calls.load(), 1);
  ASSERT_EQ(fake.codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, &tag), S_OK);
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_EQ(calls.load(), 2);
  ASSERT_EQ(fake.callback->Events().size(), 1u);
  EXPECT_EQ(fake.callback->Events().back().result, S_OK);
}

// Once FlushJobs has returned, a preparation has let go of everything of the
// host's it held: the device it was given and its reference on the callback.
// The window it once left, between waking the host and letting go, showed
// mostly on one processor: the test thread and the preparation threads it
// starts share one.
TEST(CodecConcurrency, APreparationHoldsNoHostObjectOnceFlushJobsReturns) {
  test::FirstProcessorOnly firstProcessor;
  ASSERT_TRUE(firstProcessor.pinned());
  constexpr int kRounds = 300;
  int deviceHeld = 0;
  int callbackHeld = 0;
  auto* device = new test::TestCpuDevice;
  {
    FakeCodec fake;
    const ULONG settled = fake.callback->References();
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_EQ(fake.codec->PreparePipelineForDevice(device, nullptr), S_OK);
      ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
      if (device->References() != 1) ++deviceHeld;
      if (fake.callback->References() != settled) ++callbackHeld;
    }
    EXPECT_EQ(fake.callback->Events().size(), static_cast<size_t>(kRounds));
  }
  firstProcessor.Restore();
  EXPECT_EQ(deviceHeld, 0) << "rounds of " << kRounds;
  EXPECT_EQ(callbackHeld, 0) << "rounds of " << kRounds;
  WaitForLibraryThreads();
  EXPECT_EQ(device->References(), 1u);
  device->Release();
}

// A device of the host's that answers a pipeline of its choice, or fails.
class AnsweringDevice final : public test::TestCpuDevice {
 public:
  AnsweringDevice(KestrixPipeline pipeline, HRESULT answer) : pipeline_(pipeline), answer_(answer) {}
  HRESULT GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) override {
    TestCpuDevice::GetPipeline(pipeline, context, commandQueue);
    if (pipeline) *pipeline = pipeline_;
    return answer_;
  }

 private:
  const KestrixPipeline pipeline_;
  const HRESULT answer_;
};

// The codec holds a device only while a preparation runs for its context and
// queue. One it refuses is let go before the call returns, also when a
// preparation for the same pair runs: the device that one holds stays held
// until it ends, as does one given for the pair meanwhile.
TEST(CodecConcurrency, ADeviceIsHeldOnlyWhileAPreparationRunsForIt) {
  struct Refused {
    const char* what;
    KestrixPipeline pipeline;
    HRESULT answer;
    HRESULT expected;
  };
  const Refused refusals[] = {
      {"not the codec's pipeline", kestrixPipelineCUDA, S_OK, E_INVALIDARG},
      {"no pipeline to tell", kestrixPipelineCPU, E_NOTIMPL, E_NOTIMPL},
  };
  for (bool whileRunning : {false, true}) {
    for (const Refused& refused : refusals) {
      SCOPED_TRACE(testing::Message() << refused.what << (whileRunning ? ", while a preparation runs" : ""));
      auto* running = new test::TestCpuDevice;
      auto* meanwhile = new test::TestCpuDevice;
      auto* device = new AnsweringDevice(refused.pipeline, refused.answer);
      {
        FakeCodec fake;
        HeldPreparations held(fake);
        if (whileRunning) {
          ASSERT_EQ(fake.codec->PreparePipelineForDevice(running, nullptr), S_OK);
          held.WaitUntilOneIsHeld();
        }
        EXPECT_EQ(fake.codec->PreparePipelineForDevice(device, nullptr), refused.expected);
        EXPECT_EQ(device->References(), 1u);
        if (whileRunning) {
          EXPECT_EQ(running->References(), 2u);
          EXPECT_EQ(fake.codec->PreparePipelineForDevice(meanwhile, nullptr), S_FALSE);
          EXPECT_EQ(meanwhile->References(), 2u);
        }
        held.Release();
        ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
        EXPECT_EQ(running->References(), 1u);
        EXPECT_EQ(meanwhile->References(), 1u);
        EXPECT_EQ(device->References(), 1u);
        EXPECT_EQ(fake.callback->Events().size(), whileRunning ? 1u : 0u);
      }
      running->Release();
      meanwhile->Release();
      device->Release();
    }
  }
}

TEST(Codec, AForeignPipelineIsRefusedWithoutACallback) {
  FakeCodec fake;
  EXPECT_EQ(fake.codec->PreparePipeline(kestrixPipelineCUDA, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(fake.codec->PreparePipelineForDevice(nullptr, nullptr), E_POINTER);
  ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_TRUE(fake.callback->Events().empty());
}

TEST(Codec, OpenClipChecksItsArgumentsFirst) {
  FakeCodec fake;
  IKestrixClip* clip = nullptr;
  EXPECT_EQ(fake.codec->OpenClip(nullptr, &clip), E_INVALIDARG);
  EXPECT_FALSE(fake.Impl().Worker().IsPipelineReady());
  BSTR name = SysAllocString(u"missing.ktrx");
  EXPECT_EQ(fake.codec->OpenClip(name, nullptr), E_POINTER);
  SysFreeString(name);
}

TEST(CodecConcurrency, FlushJobsWaitsForJobsAndRefusesFromACallback) {
  FakeCodec fake(Completion::Threaded);
  EXPECT_EQ(fake.codec->FlushJobs(), S_OK);
  std::atomic<HRESULT> insideCallback{S_OK};
  IKestrix* codec = fake.codec;
  fake.callback->OnJobDone([&](IKestrixJob*, HRESULT, IKestrixProcessedImage*) { insideCallback = codec->FlushJobs(); });
  const test::TestFrame frame = test::MakeTestFrame(0x0F);
  JobBufferSet set = test::FrameJobBuffers(frame);
  IKestrixJob* job = nullptr;
  ASSERT_EQ(fake.Impl().CreateDecodeJob(&job, nullptr, 0x0F, 0, nullptr, &set), S_OK);
  ASSERT_EQ(job->Submit(), S_OK);
  job->Release();
  EXPECT_EQ(fake.codec->FlushJobs(), S_OK);
  EXPECT_EQ(fake.Impl().Jobs().Count(), 0);
  EXPECT_EQ(fake.callback->Events().size(), 1u);
  EXPECT_EQ(insideCallback.load(), E_FAIL);
  for (IKestrixProcessedImage* image : fake.callback->TakeImages()) image->Release();
}

TEST(Codec, JobCreationNeedsACallback) {
  FakeCodec fake(Completion::Inline, false);
  const test::TestFrame frame = test::MakeTestFrame(0x0F);
  JobBufferSet set = test::FrameJobBuffers(frame);
  IKestrixJob* job = nullptr;
  // The codec gives the set's buffers back (the heap state is freed).
  EXPECT_EQ(fake.Impl().CreateDecodeJob(&job, nullptr, 0x0F, 0, nullptr, &set), E_INVALIDARG);
  EXPECT_EQ(set.frameState.pointer, nullptr);
  EXPECT_EQ(job, nullptr);
}

// The last codec reference can go wherever a host lets it go: inside a job
// callback, with a job that outlives it on the completion thread, or on a
// host thread; the codec is destroyed without a hang.
TEST(CodecConcurrency, TheLastReferenceMayGoOnAnyThread) {
  enum class Where { InCallback, JobOnCompletionThread, HostThread };
  for (Where where : {Where::InCallback, Where::JobOnCompletionThread, Where::HostThread}) {
    auto* fake = new FakeCodec(Completion::Held);
    RecordingCallback* callback = fake->callback;
    callback->AddRef();
    IKestrix* codec = std::exchange(fake->codec, nullptr);
    test::FakeDecodeScheduler* scheduler = fake->scheduler;
    const test::TestFrame frame = test::MakeTestFrame(0x0F);
    JobBufferSet set = test::FrameJobBuffers(frame);
    IKestrixJob* job = nullptr;
    // Decode only: no processed image keeps the codec alive for the host.
    ASSERT_EQ(static_cast<Codec*>(codec)->CreateDecodeJob(&job, nullptr, 0x07, 0, nullptr, &set), S_OK);
    ASSERT_EQ(job->Submit(), S_OK);
    job->Release();
    if (where == Where::InCallback) {
      callback->OnJobDone([codec](IKestrixJob*, HRESULT, IKestrixProcessedImage*) { codec->Release(); });
    }
    if (where == Where::JobOnCompletionThread) codec->Release();
    scheduler->Finish(0);
    ASSERT_TRUE(callback->WaitForEvents(1));
    EXPECT_EQ(callback->Events()[0].kind, RecordingCallback::Kind::Decode);
    if (where == Where::HostThread) {
      ASSERT_EQ(codec->FlushJobs(), S_OK);
      codec->Release();
    }
    EXPECT_TRUE(WaitUntilCodecGone(callback, 2)) << static_cast<int>(where);
    delete fake;  // only the callback is left to it
    callback->Release();
  }
}

// Throws from both sidecar reports; the job callbacks are never called.
class ThrowingSidecarCallback final : public test::TestCallback {
 public:
  void ReadComplete(IKestrixJob*, HRESULT, IKestrixFrame*) override {}
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {}
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob*, HRESULT) override {}
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, ULONG, BSTR) override {
    ++warnings;
    throw std::runtime_error("host warning report");
  }
  void SidecarMetadataParseError(IKestrixClip*, BSTR, ULONG, BSTR) override {
    ++errors;
    throw std::runtime_error("host error report");
  }
  void PreparePipelineComplete(void*, HRESULT) override {}

  int warnings = 0;
  int errors = 0;
};

// A sidecar report that throws has still been made: the clip's reads answer
// as they would, and the report's strings and its reference on the callback
// are let go (under AddressSanitizer the strings would show as leaks).
TEST(Codec, AThrowingSidecarReportLetsGoOfWhatTheReportTook) {
  struct Case {
    const char* sidecar;
    bool error;
  };
  const Case cases[] = {
      {"{\n  \"mystery\": 1,\n  \"reel_name\": \"R1\"\n}\n", false},
      {"{\n  \"reel_name\": \"R1\",\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sidecar);
    api::test::TempDirectory dir;
    const std::string path = dir.File("clip.ktrx");
    api::test::SyntheticClip().FrameCount(2).Write(path);
    std::FILE* sidecar = std::fopen(dir.File("clip.sidecar").c_str(), "w");
    ASSERT_NE(sidecar, nullptr);
    std::fputs(c.sidecar, sidecar);
    std::fclose(sidecar);
    auto* callback = new ThrowingSidecarCallback;
    {
      FakeCodec fake(Completion::Inline, false);
      fake.codec->SetCallback(callback);
      api::test::Bstr name(path);
      IKestrixClip* clip = nullptr;
      ASSERT_EQ(fake.codec->OpenClip(name.text, &clip), S_OK);
      IKestrixMetadataIterator* it = nullptr;
      EXPECT_EQ(clip->GetMetadataIterator(&it), S_OK);
      if (it) it->Release();
      clip->Release();
    }
    EXPECT_GE(c.error ? callback->errors : callback->warnings, 1);
    EXPECT_EQ(callback->References(), 1u);
    callback->Release();
  }
}

}  // namespace
}  // namespace kestrix
