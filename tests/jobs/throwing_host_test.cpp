// A host whose resource manager, callback, device or attribute object
// throws, through each kind of job and when it hands them to the codec: the
// job completes as it would for a host that had not thrown, each buffer goes
// back once and every reference the library took is let go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "api/codec.h"
#include "jobs/allocation_failure.h"
#include "jobs/codec_host.h"
#include "jobs/counting_buffer_source.h"
#include "support/frame_header_builder.h"
#include "support/test_callback.h"
#include "support/test_pipeline_device.h"

namespace kestrix::test {
namespace {

using api::ComRef;
using api::test::Bstr;

// What the host's objects do wrong, switched on by the test.
struct HostFaults {
  // The two counters go down by one at each creation that reaches them and may go below zero,
  // which counts as switched off.
  std::atomic<int> createRefusals{0};     // the next creations answer E_OUTOFMEMORY
  std::atomic<int> createThrows{0};       // the next creations throw
  std::atomic<bool> releaseThrows{false};  // a release gives the buffer back, then throws
  std::atomic<bool> referencesThrow{false};  // AddRef and Release count, then throw
  std::atomic<bool> addRefThrows{false};     // AddRef alone counts, then throws
  std::atomic<bool> unrefThrows{false};      // Release alone counts, then throws
  std::atomic<bool> queryThrows{false};      // QueryInterface throws
  std::atomic<bool> pipelineThrows{false};   // a device's GetPipeline throws

  // Called before the test itself uses or releases the host's objects, as an armed fault would
  // otherwise throw into the test's own code.
  void Clear() {
    createRefusals = 0;
    createThrows = 0;
    releaseThrows = false;
    referencesThrow = false;
    addRefThrows = false;
    unrefThrows = false;
    queryThrows = false;
    pipelineThrows = false;
  }
};

void ThrowIf(bool armed, const char* what) {
  if (armed) throw std::runtime_error(what);
}

// Puts the reference faults over any of the test's COM objects. The base class counts first and
// the throw comes after, so the reference has really been taken or given back; code that treats
// the exception as a failed call would end up one off, and References() would show it.
template <typename Base>
class ThrowingReferences : public Base {
 public:
  using Base::Base;
  ULONG AddRef() override {
    const ULONG count = Base::AddRef();
    ThrowIf(faults && (faults->referencesThrow || faults->addRefThrows), "host AddRef");
    return count;
  }
  // Reads the switch before the base class releases, as the last release may destroy this object
  // and `faults` with it. For the same reason that last release does not throw: with two
  // references the first Release throws, the second returns 0.
  ULONG Release() override {
    const bool armed = faults && (faults->referencesThrow || faults->unrefThrows);
    const ULONG left = Base::Release();
    ThrowIf(armed && left != 0, "host Release");
    return left;
  }
  // Null means no faults, so an object that is given none behaves like its base. The struct it
  // points to has to outlive the last call that can reach the object.
  HostFaults* faults = nullptr;
};

class FaultyManager final : public ThrowingReferences<TestComObject<IKestrixResourceManager>> {
 public:
  FaultyManager() : ThrowingReferences(IID_IKestrixResourceManager) {}
  HRESULT CreateResource(void*, void*, uint64_t sizeBytes, KestrixResourceType, KestrixResourceUsage,
                         void** resource) override {
    // The buffer source takes a 32-bit size, so a larger one is turned down here and not cut short
    // by the cast below.
    if (!resource || sizeBytes > UINT32_MAX) return E_INVALIDARG;
    *resource = nullptr;
    // fetch_sub gives the value before the subtraction: armed with 2, the first two creations see
    // 2 and 1 and throw, the third sees 0 and goes on. Being atomic, it hands out each failure
    // once even if creations come from several threads.
    if (faults->createThrows.fetch_sub(1) > 0) throw std::bad_alloc();
    if (faults->createRefusals.fetch_sub(1) > 0) return E_OUTOFMEMORY;
    *resource = buffers.AllocateCpuBuffer(static_cast<uint32_t>(sizeBytes));
    return *resource ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ReleaseResource(void*, void*, void* resource, KestrixResourceType) override {
    // Given back before the throw, so a library that released the buffer again after the exception
    // would show up in DoubleReleases().
    buffers.ReleaseCpuBuffer(resource);
    ThrowIf(faults->releaseThrows, "host ReleaseResource");
    return S_OK;
  }
  HRESULT CopyResource(void*, void*, void*, KestrixResourceType, void*, KestrixResourceType, uint64_t,
                       uint32_t) override {
    return E_NOTIMPL;
  }
  // The resources are plain CPU buffers, so the handle is itself the host pointer.
  HRESULT GetResourceHostPointer(void*, void*, void* resource, KestrixResourceType, void** hostPointer) override {
    if (!hostPointer) return E_POINTER;
    *hostPointer = resource;
    return S_OK;
  }

  // Public, as RunOneJob reads its counts once the codec is gone and the manager is all that is
  // left.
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
  // A preparation has no job. The null recorded here is what lets RunOneJob tell its result from a
  // job's.
  void PreparePipelineComplete(void*, HRESULT result) override { Completed(nullptr, result); }

  // Counts the completions since the callback was made, not since the last wait, and gives false
  // if they have not arrived after 10 seconds.
  bool WaitFor(size_t count) {
    std::unique_lock guard(lock_);
    return arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return completions_.size() >= count; });
  }
  // The results in arrival order, the preparation's with a null job.
  std::vector<std::pair<IKestrixJob*, HRESULT>> Completions() {
    // Returns a copy made under the lock, so the caller can go through it while further
    // completions arrive.
    std::lock_guard guard(lock_);
    return completions_;
  }

 private:
  // Runs on whichever thread the library completes on. The job is noted as a bare pointer with no
  // reference taken, so it serves for comparison only and must not be followed later.
  void Completed(IKestrixJob* job, HRESULT result) {
    std::lock_guard guard(lock_);
    completions_.emplace_back(job, result);
    arrived_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::pair<IKestrixJob*, HRESULT>> completions_;
};

class FaultyDevice final : public ThrowingReferences<TestCpuDevice> {
 public:
  HRESULT GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) override {
    // Throws before the base class fills in anything, so the caller's out parameters stay as they
    // were.
    ThrowIf(faults && faults->pipelineThrows, "host GetPipeline");
    return TestCpuDevice::GetPipeline(pipeline, context, commandQueue);
  }
};

// A host's attribute object over one the library cloned for it: it answers
// the library's own queries and every call through the clone.
template <typename Interface>
class ForwardingAttributes : public ThrowingReferences<TestComObject<Interface>> {
 public:
  // Takes over the caller's reference to the clone: it adds none here, and the destructor gives
  // that one back. The caller must not release the clone itself.
  ForwardingAttributes(const IID& iid, Interface* clone)
      : ThrowingReferences<TestComObject<Interface>>(iid), clone_(clone), iid_(iid) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    // Throws before any reference is taken, so a failed query leaves nothing to let go of.
    ThrowIf(this->faults && this->faults->queryThrows, "host QueryInterface");
    // These two queries hand out this object, so the references they add are counted, and can
    // throw, here. Any other query gives out an object of the clone's, whose references do not
    // show in this one's count.
    if (riid == IID_IUnknown || riid == iid_) return TestComObject<Interface>::QueryInterface(riid, object);
    return clone_->QueryInterface(riid, object);
  }

 protected:
  ~ForwardingAttributes() override { clone_->Release(); }

  Interface* const clone_;

 private:
  const IID iid_;
};

// Passes each call straight to the clone. None of these methods has a fault of its own; what
// throws is in the base classes.
class ForwardingClipAttributes final : public ForwardingAttributes<IKestrixClipProcessingAttributes> {
 public:
  explicit ForwardingClipAttributes(IKestrixClipProcessingAttributes* clone)
      : ForwardingAttributes(IID_IKestrixClipProcessingAttributes, clone) {}
  HRESULT GetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) override {
    return clone_->GetClipAttribute(attribute, value);
  }
  HRESULT SetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) override {
    return clone_->SetClipAttribute(attribute, value);
  }
  HRESULT GetClipAttributeRange(KestrixClipProcessingAttribute attribute, VARIANT* low, VARIANT* high,
                                uint32_t* readOnly) override {
    return clone_->GetClipAttributeRange(attribute, low, high, readOnly);
  }
  HRESULT GetClipAttributeList(KestrixClipProcessingAttribute attribute, VARIANT* list, uint32_t* count,
                               uint32_t* readOnly) override {
    return clone_->GetClipAttributeList(attribute, list, count, readOnly);
  }
  HRESULT GetISOList(uint32_t* list, uint32_t* count, uint32_t* readOnly) override {
    return clone_->GetISOList(list, count, readOnly);
  }
  HRESULT GetPost3DLUT(IKestrixPost3DLUT** lut) override { return clone_->GetPost3DLUT(lut); }
};

// The frame's counterpart of the class above, built the same way; the frame interface has no LUT
// to hand out.
class ForwardingFrameAttributes final : public ForwardingAttributes<IKestrixFrameProcessingAttributes> {
 public:
  explicit ForwardingFrameAttributes(IKestrixFrameProcessingAttributes* clone)
      : ForwardingAttributes(IID_IKestrixFrameProcessingAttributes, clone) {}
  HRESULT GetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) override {
    return clone_->GetFrameAttribute(attribute, value);
  }
  HRESULT SetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) override {
    return clone_->SetFrameAttribute(attribute, value);
  }
  HRESULT GetFrameAttributeRange(KestrixFrameProcessingAttribute attribute, VARIANT* low, VARIANT* high,
                                 uint32_t* readOnly) override {
    return clone_->GetFrameAttributeRange(attribute, low, high, readOnly);
  }
  HRESULT GetFrameAttributeList(KestrixFrameProcessingAttribute attribute, VARIANT* list, uint32_t* count,
                                uint32_t* readOnly) override {
    return clone_->GetFrameAttributeList(attribute, list, count, readOnly);
  }
  HRESULT GetISOList(uint32_t* list, uint32_t* count, uint32_t* readOnly) override {
    return clone_->GetISOList(list, count, readOnly);
  }
};

enum class JobKind { Decode, Read, Trim };
// The last enumerator has the name of the class template above; the enum is scoped, so the two do
// not clash.
enum class Fault { None, RefusedCreation, ThrowingCreation, ThrowingRelease, ThrowingReferences };

// What one run leaves behind. `submitted` starts as E_UNEXPECTED, so a Submit that threw does not
// look like one that answered. The fields compare directly between a host that throws and one that
// does not.
struct Outcome {
  HRESULT submitted = E_UNEXPECTED;
  std::vector<HRESULT> jobResults;
  std::vector<HRESULT> preparations;
  uint64_t outstanding = 0;
  uint64_t doubleReleases = 0;
  ULONG managerReferences = 0;
  ULONG callbackReferences = 0;
};

// Makes a job of each kind without submitting it. Decode goes straight to the codec with buffers
// made for a test frame, while Read and Trim come from the clip. The caller owns the reference in
// `job`.
HRESULT CreateJob(JobKind kind, CodecHost<FaultyCallback>& host, IKestrixClip* clip, IKestrixJob** job) {
  switch (kind) {
    case JobKind::Decode: {
      const TestFrame frame = MakeTestFrame(0x0F);
      JobBufferSet set = FrameJobBuffers(frame);
      return host.codec.Impl().CreateDecodeJob(job, nullptr, frame.state.allowedJobFlags, 0, nullptr, &set);
    }
    case JobKind::Read:
      return clip->CreateJobReadFrame(1, job);
    case JobKind::Trim: {
      Bstr output(host.dir.File("trim.ktrx"));
      return clip->CreateJobTrim(output.text, 0, 3, nullptr, nullptr, job);
    }
  }
  // Reached only with a value outside the enum, as each case returns.
  return E_UNEXPECTED;
}

// Gives an empty reference if the creation failed, which the caller has to check. It returns a
// value, so it can note a failure but not end the test.
ComRef<IKestrixJob> MakeJob(JobKind kind, CodecHost<FaultyCallback>& host, IKestrixClip* clip) {
  IKestrixJob* job = nullptr;
  EXPECT_EQ(CreateJob(kind, host, clip, &job), S_OK);
  return ComRef<IKestrixJob>::Adopt(job);
}

// One job of `kind` on a codec whose host has `fault` from the submission
// on; a CPU preparation then runs on its own thread too.
Outcome RunOneJob(JobKind kind, Fault fault) {
  HostFaults faults;
  // Starts with the test's own reference, which keeps the manager alive past the codec so that its
  // counts can be read at the end.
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
    // Nothing has been armed yet. The outcome goes back with `submitted` still E_UNEXPECTED and no
    // preparation, which the test's checks then report.
    if (!job) return outcome;

    // The same number for refusals and throws, so the two runs lose the same creations and their
    // outcomes can be compared.
    constexpr int kFailedCreations = 2;
    // Armed only now, with the clip open and the job made, so that the faults meet the submission,
    // the run and the clean-up. Creation under a fault has a test of its own below.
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
    // A submission that was taken gives two completions, the job's and the preparation's; a
    // refused one gives only the preparation's. The answer is not looked at, as a missing
    // completion shows up in the result lists.
    host.recorder->WaitFor(SUCCEEDED(outcome.submitted) ? 2 : 1);
    // The job, the clip and the codec go while the faults are still armed, so the releases made in
    // tearing them down throw as well.
    job.Reset();
    clip.Reset();
    host.ReleaseCodec();
    // Threads of the library may still be letting go of host objects; the counts below hold only
    // once they are done.
    WaitForLibraryThreads();
    // Has to come before the end of this block and the manager's release below, where the test's
    // own side lets go of the objects.
    faults.Clear();
    for (const auto& [done, result] : host.recorder->Completions())
      (done ? outcome.jobResults : outcome.preparations).push_back(result);
    // Read inside the block, while the host that owns the recorder is still there.
    outcome.callbackReferences = host.recorder->References();
  }
  // Read after the codec host is gone, so a buffer still out now is one that was never given back.
  outcome.outstanding = manager->buffers.Outstanding();
  outcome.doubleReleases = manager->buffers.DoubleReleases();
  // Read before the release in the next line, after which the manager may no longer exist.
  outcome.managerReferences = manager->References();
  manager->Release();
  return outcome;
}

// Makes two runs for each of the 12 pairs of job kind and fault: one with the fault and one with
// the host it should act like. Comparing the two spares the test from knowing what a job answers
// when creations fail; only the run without faults is held to S_OK.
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
      // Run anew for each case, with its own codec and manager, so the two runs share nothing.
      const Outcome expected = RunOneJob(kind, c.actsAs);
      const Outcome outcome = RunOneJob(kind, c.fault);
      EXPECT_EQ(outcome.submitted, expected.submitted);
      EXPECT_EQ(outcome.jobResults, expected.jobResults);
      // Exactly one completion for a job that was taken and none for one that was refused: a
      // submission that failed must not report a second time through the callback.
      EXPECT_EQ(outcome.jobResults.size(), SUCCEEDED(outcome.submitted) ? 1u : 0u);
      if (c.fault == Fault::None) {
        EXPECT_EQ(outcome.jobResults, std::vector<HRESULT>{S_OK});
      }
      // The preparation runs beside the job and has to succeed whatever the fault, even where
      // creations fail.
      EXPECT_EQ(outcome.preparations, std::vector<HRESULT>{S_OK});
      EXPECT_EQ(outcome.outstanding, 0u);
      EXPECT_EQ(outcome.doubleReleases, 0u);
      // The one reference left is the test's own. Two would mean that the library kept one, zero
      // that it gave back one it never took.
      EXPECT_EQ(outcome.managerReferences, 1u);
      EXPECT_EQ(outcome.callbackReferences, 1u);
    }
  }
}

// The host's callback throws from AddRef, or from Release, while a job is
// made: the job takes a reference in its constructor, the codec lets go of
// the one it lent the creation. The creation still gives a job that runs,
// and once it is gone the codec's last release destroys the codec.
TEST(ThrowingHost, AJobMadeWhileTheCallbacksReferencesThrowRunsAndHoldsNothingAfter) {
  for (JobKind kind : {JobKind::Decode, JobKind::Read, JobKind::Trim}) {
    for (bool addRef : {true, false}) {
      SCOPED_TRACE(testing::Message() << "job kind " << static_cast<int>(kind) << (addRef ? ", AddRef" : ", Release")
                                      << " throws");
      HostFaults faults;
      CodecHost<FaultyCallback> host;
      // Only the callback is armed in this test; the codec keeps the resource manager it has
      // without one being set.
      host.recorder->faults = &faults;
      SyntheticClip source;
      source.FrameCount(4);
      ComRef<IKestrixClip> clip = host.Open(source);
      ASSERT_TRUE(clip);
      (addRef ? faults.addRefThrows : faults.unrefThrows) = true;
      IKestrixJob* created = nullptr;
      HRESULT hr = E_UNEXPECTED;
      try {
        hr = CreateJob(kind, host, clip.Get(), &created);
      } catch (...) {
        ADD_FAILURE() << "an exception of the host's reached it through the library";
      }
      // Cleared before the submission, so the run itself is undisturbed and a bad result points to
      // the creation.
      faults.Clear();
      ComRef<IKestrixJob> job = ComRef<IKestrixJob>::Adopt(created);
      EXPECT_EQ(hr, S_OK);
      if (job) {
        EXPECT_EQ(job->Submit(), S_OK);
        EXPECT_TRUE(host.recorder->WaitFor(1));
        // Fatal, as the next line reads the first entry.
        ASSERT_EQ(host.recorder->Completions().size(), 1u);
        EXPECT_EQ(host.recorder->Completions()[0].second, S_OK);
      } else {
        ADD_FAILURE() << "no job";
      }
      job.Reset();
      clip.Reset();
      // The jobs have to be finished before the codec's count is read, as one still running could
      // hold a reference to it.
      ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
      // The exchange leaves null in the host, so its clean-up does not release the codec a second
      // time. Release answers the references left, and 0 means that the job and the clip kept
      // none.
      EXPECT_EQ(std::exchange(host.codec.codec, nullptr)->Release(), 0u) << "codec references left";
      WaitForLibraryThreads();
      EXPECT_EQ(host.recorder->References(), 1u);
    }
  }
}

// A host object whose AddRef throws when the host hands it to the codec, or
// the codec hands it back, counts as taken: the call answers as it would,
// nothing reaches the host, and the codec lets go of the object once.
TEST(ThrowingHost, AnObjectWhoseAddRefThrowsWhenHandedOverIsHeldAndLetGoOnce) {
  // ManagerBack is the opposite direction: the codec adds a reference for the caller to an object
  // it already holds.
  enum class Handed { Callback, Manager, Device, ManagerBack };
  for (Handed handed : {Handed::Callback, Handed::Manager, Handed::Device, Handed::ManagerBack}) {
    SCOPED_TRACE(testing::Message() << "handed " << static_cast<int>(handed));
    HostFaults faults;
    auto* callback = new FaultyCallback;
    auto* manager = new FaultyManager;
    auto* device = new FaultyDevice;
    // One set of switches for all three, so whichever object the codec touches during the call
    // throws from AddRef.
    callback->faults = manager->faults = device->faults = &faults;
    {
      FakeCodec fake(FakeDecodeScheduler::Completion::Inline, false);
      IKestrix* codec = fake.codec;
      // Set beforehand, with no fault armed, except where setting it is the call under test.
      if (handed != Handed::Callback) ASSERT_EQ(codec->SetCallback(callback), S_OK);
      // The manager has to be in place before the fault is armed, so that the only AddRef that
      // throws is the one made in handing it back.
      if (handed == Handed::ManagerBack) {
        ASSERT_EQ(fake.Impl().Config().SetResourceManager(manager), S_OK);
      }
      faults.addRefThrows = true;
      HRESULT hr = E_UNEXPECTED;
      IKestrixResourceManager* handedBack = nullptr;
      try {
        switch (handed) {
          case Handed::Callback: hr = codec->SetCallback(callback); break;
          case Handed::Manager: hr = fake.Impl().Config().SetResourceManager(manager); break;
          case Handed::Device: hr = codec->PreparePipelineForDevice(device, nullptr); break;
          case Handed::ManagerBack: hr = fake.Impl().Config().GetResourceManager(&handedBack); break;
        }
      } catch (...) {
        ADD_FAILURE() << "an exception of the host's reached it through the library";
      }
      // Cleared before the waits and releases below. The device's preparation may still be running
      // at this point, so what is tested is the call that hands the object over.
      faults.Clear();
      EXPECT_EQ(hr, S_OK);
      if (handed == Handed::Device && hr == S_OK) {
        EXPECT_TRUE(callback->WaitFor(1));
        // Exactly one completion, with no job: the device counted as taken, so its preparation
        // went ahead.
        EXPECT_EQ(callback->Completions(), (std::vector<std::pair<IKestrixJob*, HRESULT>>{{nullptr, S_OK}}));
      }
      if (handed == Handed::ManagerBack && hr == S_OK) {
        EXPECT_EQ(handedBack, manager);
        // The caller owns the reference it was handed, although that AddRef threw. Without this
        // release the manager would end with two references.
        handedBack->Release();
      }
      ASSERT_EQ(codec->FlushJobs(), S_OK);
    }
    // The codec is gone here, but its threads may still be dropping references, so the counts are
    // read only after this.
    WaitForLibraryThreads();
    // All three are checked in each case, the objects that were not handed over included; each
    // should be back to the reference the test made it with.
    EXPECT_EQ(callback->References(), 1u);
    EXPECT_EQ(manager->References(), 1u);
    EXPECT_EQ(device->References(), 1u);
    callback->Release();
    manager->Release();
    device->Release();
  }
}

// A device the codec cannot take, as it throws from GetPipeline or as there
// is no memory to note it, fails the call: nothing reaches the host, no
// preparation runs, and the codec holds nothing of the device on return.
TEST(ThrowingHost, ADeviceTheCodecCannotTakeFailsTheCallAndIsNotHeld) {
  enum class Failure { GetPipelineThrows, NoMemory };
  struct Case {
    Failure failure;
    HRESULT answer;
  };
  // The two failures have different answers: an exception of the host's becomes E_FAIL, a failed
  // allocation E_OUTOFMEMORY.
  for (const Case& c : {Case{Failure::GetPipelineThrows, E_FAIL}, Case{Failure::NoMemory, E_OUTOFMEMORY}}) {
    SCOPED_TRACE(testing::Message() << "failure " << static_cast<int>(c.failure));
    HostFaults faults;
    auto* callback = new FaultyCallback;
    auto* device = new FaultyDevice;
    // Only the device is given the switches. The callback's stay null, so it never throws here.
    device->faults = &faults;
    {
      FakeCodec fake(FakeDecodeScheduler::Completion::Inline, false);
      ASSERT_EQ(fake.codec->SetCallback(callback), S_OK);
      faults.pipelineThrows = c.failure == Failure::GetPipelineThrows;
      HRESULT hr = E_UNEXPECTED;
      try {
        // Fails allocations on the calling thread only, and for this one call. It is switched off
        // on both ways out, and in the handler before ADD_FAILURE, which needs memory for its
        // message.
        FailAllocationsOnThisThread(c.failure == Failure::NoMemory);
        hr = fake.codec->PreparePipelineForDevice(device, nullptr);
        FailAllocationsOnThisThread(false);
      } catch (...) {
        FailAllocationsOnThisThread(false);
        ADD_FAILURE() << "an exception reached the host through the library";
      }
      faults.Clear();
      EXPECT_EQ(hr, c.answer);
      // Checked before the flush, as the codec must hold nothing of the device by the time the
      // call returns, not just later.
      EXPECT_EQ(device->References(), 1u);
      ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
      // Looked at after the flush, when a preparation started by mistake would have reported.
      EXPECT_TRUE(callback->Completions().empty());
      // The pair can still be prepared.
      EXPECT_EQ(fake.codec->PreparePipelineForDevice(device, nullptr), S_OK);
      EXPECT_TRUE(callback->WaitFor(1));
      ASSERT_EQ(fake.codec->FlushJobs(), S_OK);
      // The preparation that did run has to let go of the device too.
      EXPECT_EQ(device->References(), 1u);
    }
    WaitForLibraryThreads();
    EXPECT_EQ(callback->References(), 1u);
    callback->Release();
    device->Release();
  }
}

// The three ways a frame state is built from attributes: for a job, and into a caller's buffer
// through either manual decoder interface.
enum class StateEntry { DecodeAndProcessJob, FirstFlow, SecondFlow };
enum class HostAttributes { Clip, Frame };
enum class AttributeFault { AddRef, Release, QueryInterface };

// Builds a frame state from the host's attributes the way `entry` does; a
// job it makes is handed back in `job`.
HRESULT BuildFrameState(StateEntry entry, IKestrix* codec, IKestrixFrame* frame,
                        IKestrixClipProcessingAttributes* clipAttributes,
                        IKestrixFrameProcessingAttributes* frameAttributes, ComRef<IKestrixJob>& job) {
  // Used by the two manual flows only. The bytes are thrown away, as the test looks at the answer
  // and the references and not at the state.
  std::vector<uint8_t> state(sizeof(FrameState));
  switch (entry) {
    case StateEntry::DecodeAndProcessJob: {
      IKestrixJob* made = nullptr;
      const HRESULT hr = frame->CreateJobDecodeAndProcessFrame(clipAttributes, frameAttributes, &made);
      // A failed creation leaves `made` null, so `job` comes back empty.
      job = ComRef<IKestrixJob>::Adopt(made);
      return hr;
    }
    case StateEntry::FirstFlow: {
      IKestrixManualDecoderFlow1* flow = nullptr;
      // Leaves through E_UNEXPECTED at the end, which differs from the E_FAIL the test wants for a
      // throwing query, so the two cannot be mistaken for each other.
      if (FAILED(codec->QueryInterface(IID_IKestrixManualDecoderFlow1, reinterpret_cast<void**>(&flow)))) break;
      const HRESULT hr = flow->PopulateFrameStateBuffer(frame, clipAttributes, frameAttributes, state.data(),
                                                        static_cast<uint32_t>(state.size()));
      // Released before returning, so the flow holds no reference to the codec or the attributes
      // when the test counts.
      flow->Release();
      return hr;
    }
    case StateEntry::SecondFlow: {
      IKestrixManualDecoderFlow2* flow = nullptr;
      if (FAILED(codec->QueryInterface(IID_IKestrixManualDecoderFlow2, reinterpret_cast<void**>(&flow)))) break;
      const HRESULT hr = flow->PopulateFrameStateBuffer(frame, clipAttributes, frameAttributes, state.data(),
                                                        static_cast<uint32_t>(state.size()));
      flow->Release();
      return hr;
    }
  }
  return E_UNEXPECTED;
}

// The host's clip or frame attributes, over clones of the library's, throw
// from AddRef, Release or QueryInterface while a frame state is built from
// them. A reference counts as taken or let go, so the state is built as it
// would be; a query that throws fails the call. Nothing reaches the host,
// and nothing of the call holds the host's object after it.
TEST(ThrowingHost, AttributeObjectsWhoseReferencesOrQueriesThrowBuildAFrameStateOrFailCleanly) {
  // Shared by all 18 combinations of entry, attributes and fault; the codec, the clip and the host
  // objects are made anew for each one.
  SyntheticClip source;
  // The lambda ignores the frame's index, so each frame has the same 1024 by 512 header, matching
  // the size given to the clip.
  source.FrameSize(1024, 512).FrameCount(4).Bitstream(
      [](uint64_t) { return FrameHeaderBuilder().Frame(1024, 512).Build(); });
  for (StateEntry entry : {StateEntry::DecodeAndProcessJob, StateEntry::FirstFlow, StateEntry::SecondFlow}) {
    for (HostAttributes held : {HostAttributes::Clip, HostAttributes::Frame}) {
      for (AttributeFault fault : {AttributeFault::AddRef, AttributeFault::Release, AttributeFault::QueryInterface}) {
        SCOPED_TRACE(testing::Message() << "entry " << static_cast<int>(entry) << ", attributes "
                                        << static_cast<int>(held) << ", fault " << static_cast<int>(fault));
        HostFaults faults;
        CodecHost<FaultyCallback> host;
        ComRef<IKestrixClip> clip = host.Open(source);
        ASSERT_TRUE(clip);
        ComRef<api::Frame> frame = api::test::ReadTestFrame(*static_cast<api::Clip*>(clip.Get()), 1);
        IKestrixClipProcessingAttributes* clipClone = nullptr;
        IKestrixFrameProcessingAttributes* frameClone = nullptr;
        ASSERT_EQ(clip->CloneClipProcessingAttributes(&clipClone), S_OK);
        ASSERT_EQ(frame->CloneFrameProcessingAttributes(&frameClone), S_OK);
        // The wrappers take over the two clones, so only the wrappers are released at the end.
        auto* hostClip = new ForwardingClipAttributes(clipClone);
        auto* hostFrame = new ForwardingFrameAttributes(frameClone);
        hostClip->faults = hostFrame->faults = &faults;

        // Armed only after the clip, the frame and the clones exist, so the fault falls on the
        // call under test and not on the setup.
        switch (fault) {
          case AttributeFault::AddRef: faults.addRefThrows = true; break;
          case AttributeFault::Release: faults.unrefThrows = true; break;
          case AttributeFault::QueryInterface: faults.queryThrows = true; break;
        }
        const bool clipHeld = held == HostAttributes::Clip;
        HRESULT hr = E_UNEXPECTED;
        ComRef<IKestrixJob> job;
        try {
          // Only one of the two objects is handed over and the other argument is null, so each
          // kind of attributes is tested by itself.
          hr = BuildFrameState(entry, host.codec.codec, frame.Get(), clipHeld ? hostClip : nullptr,
                               clipHeld ? nullptr : hostFrame, job);
        } catch (...) {
          ADD_FAILURE() << "an exception of the host's reached it through the library";
        }
        faults.Clear();
        // An AddRef or Release that throws has still counted, so the call succeeds. A query that
        // throws gave no object to work with, so the call fails.
        EXPECT_EQ(hr, fault == AttributeFault::QueryInterface ? E_FAIL : S_OK);
        // The manual flows make no job, and a failed call must not leave one either.
        EXPECT_EQ(static_cast<bool>(job), entry == StateEntry::DecodeAndProcessJob && SUCCEEDED(hr));
        // The job is run as well, since a state built while references threw has to be good enough
        // to decode with.
        if (job) {
          EXPECT_EQ(job->Submit(), S_OK);
          EXPECT_TRUE(host.recorder->WaitFor(1));
          EXPECT_EQ(host.recorder->Completions(), (std::vector<std::pair<IKestrixJob*, HRESULT>>{{job.Get(), S_OK}}));
        }
        // The job, the frame and the clip go before the counts are read, and the flush sees to it
        // that no job is still running.
        job.Reset();
        frame.Reset();
        clip.Reset();
        ASSERT_EQ(host.codec.codec->FlushJobs(), S_OK);
        // Both are back to the test's own reference, the object that was not handed over included.
        EXPECT_EQ(hostClip->References(), 1u);
        EXPECT_EQ(hostFrame->References(), 1u);
        // These are the last references: the wrappers' destructors run now and give back the
        // clones.
        hostClip->Release();
        hostFrame->Release();
      }
    }
  }
}

}  // namespace
}  // namespace kestrix::test
