// A host whose resource manager or callback throws, through each kind of job:
// the job completes as it would for a host that had not thrown, each buffer
// goes back once and every reference the library took is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "api/codec.h"
#include "jobs/codec_host.h"
#include "jobs/counting_buffer_source.h"
#include "support/test_callback.h"

namespace kestrix::test {
namespace {

using api::ComRef;
using api::test::Bstr;

// What the host's objects do wrong, switched on by the test.
struct HostFaults {
  std::atomic<int> createRefusals{0};     // the next creations answer E_OUTOFMEMORY
  std::atomic<int> createThrows{0};       // the next creations throw
  std::atomic<bool> releaseThrows{false};  // a release gives the buffer back, then throws
  std::atomic<bool> referencesThrow{false};  // AddRef and Release count, then throw

  void Clear() {
    createRefusals = 0;
    createThrows = 0;
    releaseThrows = false;
    referencesThrow = false;
  }
};

void ThrowIf(bool armed, const char* what) {
  if (armed) throw std::runtime_error(what);
}

template <typename Base>
class ThrowingReferences : public Base {
 public:
  using Base::Base;
  ULONG AddRef() override {
    const ULONG count = Base::AddRef();
    ThrowIf(faults && faults->referencesThrow, "host AddRef");
    return count;
  }
  ULONG Release() override {
    const bool armed = faults && faults->referencesThrow;
    const ULONG left = Base::Release();
    ThrowIf(armed && left != 0, "host Release");
    return left;
  }
  HostFaults* faults = nullptr;
};

class FaultyManager final : public ThrowingReferences<TestComObject<IKestrixResourceManager>> {
 public:
  FaultyManager() : ThrowingReferences(IID_IKestrixResourceManager) {}
  HRESULT CreateResource(void*, void*, uint64_t sizeBytes, KestrixResourceType, KestrixResourceUsage,
                         void** resource) override {
    if (!resource || sizeBytes > UINT32_MAX) return E_INVALIDARG;
    *resource = nullptr;
    if (faults->createThrows.fetch_sub(1) > 0) throw std::bad_alloc();
    if (faults->createRefusals.fetch_sub(1) > 0) return E_OUTOFMEMORY;
    *resource = buffers.AllocateCpuBuffer(static_cast<uint32_t>(sizeBytes));
    return *resource ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ReleaseResource(void*, void*, void* resource, KestrixResourceType) override {
    buffers.ReleaseCpuBuffer(resource);
    ThrowIf(faults->releaseThrows, "host ReleaseResource");
    return S_OK;
  }
  HRESULT CopyResource(void*, void*, void*, KestrixResourceType, void*, KestrixResourceType, uint64_t,
                       uint32_t) override {
    return E_NOTIMPL;
  }
  HRESULT GetResourceHostPointer(void*, void*, void* resource, KestrixResourceType, void** hostPointer) override {
    if (!hostPointer) return E_POINTER;
    *hostPointer = resource;
    return S_OK;
  }

  CountingBufferSource buffers;
};

// Records each job's completion results; keeps neither frames nor images.
class FaultyCallback final : public ThrowingReferences<TestCallback> {
 public:
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame*) override { Completed(job, result); }
  void DecodeComplete(IKestrixJob* job, HRESULT result) override { Completed(job, result); }
  void ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage*) override { Completed(job, result); }
  void TrimProgress(IKestrixJob*, float) override {}
  void TrimComplete(IKestrixJob* job, HRESULT result) override { Completed(job, result); }
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, ULONG, BSTR) override {}
  void SidecarMetadataParseError(IKestrixClip*, BSTR, ULONG, BSTR) override {}
  void PreparePipelineComplete(void*, HRESULT result) override { Completed(nullptr, result); }

  bool WaitFor(size_t count) {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return completions_.size() >= count; });
  }
  // The results in arrival order, the preparation's with a null job.
  std::vector<std::pair<IKestrixJob*, HRESULT>> Completions() {
    std::lock_guard guard(lock_);
    return completions_;
  }

 private:
  void Completed(IKestrixJob* job, HRESULT result) {
    std::lock_guard guard(lock_);
    completions_.emplace_back(job, result);
    arrived_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::pair<IKestrixJob*, HRESULT>> completions_;
};

enum class JobKind { Decode, Read, Trim };
enum class Fault { None, RefusedCreation, ThrowingCreation, ThrowingRelease, ThrowingReferences };

struct Outcome {
  HRESULT submitted = E_UNEXPECTED;
  std::vector<HRESULT> jobResults;
  std::vector<HRESULT> preparations;
  uint64_t outstanding = 0;
  uint64_t doubleReleases = 0;
  ULONG managerReferences = 0;
  ULONG callbackReferences = 0;
};

ComRef<IKestrixJob> MakeJob(JobKind kind, CodecHost<FaultyCallback>& host, IKestrixClip* clip) {
  IKestrixJob* job = nullptr;
  switch (kind) {
    case JobKind::Decode: {
      const TestFrame frame = MakeTestFrame(0x0F);
      JobBufferSet set = FrameJobBuffers(frame);
      EXPECT_EQ(host.codec.Impl().CreateDecodeJob(&job, nullptr, frame.state.allowedJobFlags, 0, nullptr, &set),
                S_OK);
      break;
    }
    case JobKind::Read:
      EXPECT_EQ(clip->CreateJobReadFrame(1, &job), S_OK);
      break;
    case JobKind::Trim: {
      Bstr output(host.dir.File("trim.ktrx"));
      EXPECT_EQ(clip->CreateJobTrim(output.text, 0, 3, nullptr, nullptr, &job), S_OK);
      break;
    }
  }
  return ComRef<IKestrixJob>::Adopt(job);
}

// One job of `kind` on a codec whose host has `fault` from the submission
// on; a CPU preparation then runs on its own thread too.
Outcome RunOneJob(JobKind kind, Fault fault) {
  HostFaults faults;
  auto* manager = new FaultyManager;
  manager->faults = &faults;
  Outcome outcome;
  {
    CodecHost<FaultyCallback> host;
    host.recorder->faults = &faults;
    host.codec.Impl().Config().SetResourceManager(manager);
    SyntheticClip source;
    source.FrameCount(4);
    ComRef<IKestrixClip> clip = host.Open(source);
    ComRef<IKestrixJob> job = clip ? MakeJob(kind, host, clip.Get()) : ComRef<IKestrixJob>{};
    if (!job) return outcome;

    constexpr int kFailedCreations = 2;
    switch (fault) {
      case Fault::None: break;
      case Fault::RefusedCreation: faults.createRefusals = kFailedCreations; break;
      case Fault::ThrowingCreation: faults.createThrows = kFailedCreations; break;
      case Fault::ThrowingRelease: faults.releaseThrows = true; break;
      case Fault::ThrowingReferences: faults.referencesThrow = true; break;
    }
    try {
      outcome.submitted = job->Submit();
      EXPECT_EQ(host.codec.codec->PreparePipeline(kestrixPipelineCPU, nullptr, nullptr, nullptr), S_OK);
    } catch (...) {
      ADD_FAILURE() << "an exception of the host's reached it through the library";
    }
    host.recorder->WaitFor(SUCCEEDED(outcome.submitted) ? 2 : 1);
    job.Reset();
    clip.Reset();
    host.ReleaseCodec();
    WaitForLibraryThreads();
    faults.Clear();
    for (const auto& [done, result] : host.recorder->Completions())
      (done ? outcome.jobResults : outcome.preparations).push_back(result);
    outcome.callbackReferences = host.recorder->References();
  }
  outcome.outstanding = manager->buffers.Outstanding();
  outcome.doubleReleases = manager->buffers.DoubleReleases();
  outcome.managerReferences = manager->References();
  manager->Release();
  return outcome;
}

TEST(ThrowingHost, EveryJobCompletesOnceAndGivesEachBufferBackOnce) {
  struct Case {
    Fault fault;
    Fault actsAs;  // the host that does not throw whose outcome it gets
  };
  const Case cases[] = {
      {Fault::None, Fault::None},
      {Fault::ThrowingRelease, Fault::None},
      {Fault::ThrowingReferences, Fault::None},
      // A creation that throws is one that failed.
      {Fault::ThrowingCreation, Fault::RefusedCreation},
  };
  for (JobKind kind : {JobKind::Decode, JobKind::Read, JobKind::Trim}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "job kind " << static_cast<int>(kind) << ", fault "
                                      << static_cast<int>(c.fault));
      const Outcome expected = RunOneJob(kind, c.actsAs);
      const Outcome outcome = RunOneJob(kind, c.fault);
      EXPECT_EQ(outcome.submitted, expected.submitted);
      EXPECT_EQ(outcome.jobResults, expected.jobResults);
      EXPECT_EQ(outcome.jobResults.size(), SUCCEEDED(outcome.submitted) ? 1u : 0u);
      if (c.fault == Fault::None) {
        EXPECT_EQ(outcome.jobResults, std::vector<HRESULT>{S_OK});
      }
      EXPECT_EQ(outcome.preparations, std::vector<HRESULT>{S_OK});
      EXPECT_EQ(outcome.outstanding, 0u);
      EXPECT_EQ(outcome.doubleReleases, 0u);
      EXPECT_EQ(outcome.managerReferences, 1u);
      EXPECT_EQ(outcome.callbackReferences, 1u);
    }
  }
}

}  // namespace
}  // namespace kestrix::test
