#pragma once
// The host's callback object: counted like every COM object, it hands each
// job's completion to whoever waits for that job, and passes sidecar reports
// and trim progress on.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "com_objects.h"

namespace kestrix::host {

// What the library reported for one job, filled on the engine's thread.
struct JobOutcome {
  HRESULT result = E_PENDING_RESULT;
  Ref<IKestrixFrame> frame;            // ReadComplete
  Ref<IKestrixProcessedImage> image;   // ProcessComplete
  static constexpr HRESULT E_PENDING_RESULT = MakeHresult(0x8000000Au);
};

class HostCallback final : public IKestrixCallback {
 public:
  using ProgressFunction = std::function<void(float)>;
  using SidecarReport = std::function<void(bool error, const std::string& file, std::uint32_t line,
                                           const std::string& text)>;

  // Created with one reference for the caller.
  static Ref<HostCallback> Create();

  // Whoever waits for `job` registers it before submitting it; `progress`
  // receives its TrimProgress reports on the trim thread.
  void Expect(IKestrixJob* job, ProgressFunction progress = {});
  // Waits for the job's completion callback; false when `timeout` passed
  // first (the job stays registered, so a late callback finds it).
  bool Wait(IKestrixJob* job, std::chrono::milliseconds timeout, JobOutcome& outcome);
  // Forgets a job that will not complete (its Submit failed), or every job
  // (before the codec is let go).
  void Forget(IKestrixJob* job);
  void ForgetAll();
  // Sidecar warnings and errors; by default they are printed to stderr.
  void SetSidecarReport(SidecarReport report);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  void ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) override;
  void DecodeComplete(IKestrixJob* job, HRESULT result) override;
  void ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) override;
  void TrimProgress(IKestrixJob* job, float progress) override;
  void TrimComplete(IKestrixJob* job, HRESULT result) override;
  void SidecarMetadataParseWarning(IKestrixClip* clip, BSTR file, std::uint32_t line, BSTR text) override;
  void SidecarMetadataParseError(IKestrixClip* clip, BSTR file, std::uint32_t line, BSTR text) override;
  void PreparePipelineComplete(void* userData, HRESULT result) override;

 private:
  HostCallback() = default;
  ~HostCallback() = default;

  struct Pending {
    bool done = false;
    JobOutcome outcome;
    ProgressFunction progress;
  };
  void Finish(IKestrixJob* job, HRESULT result, IKestrixFrame* frame, IKestrixProcessedImage* image);
  void Report(bool error, BSTR file, std::uint32_t line, BSTR text);

  std::atomic<ULONG> count_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<IKestrixJob*, std::shared_ptr<Pending>> pending_;
  SidecarReport sidecarReport_;
};

}  // namespace kestrix::host
