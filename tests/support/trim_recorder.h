#pragma once
// A host callback for trims: records TrimProgress and TrimComplete per job
// and lets a test wait for a job's completion (read completions are only
// counted). Hooks run on the trim thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "KestrixAPI.h"
#include "support/test_callback.h"

namespace kestrix::test {

// Records TrimProgress and TrimComplete per job; hooks run on the trim thread.
class TrimRecorder final : public TestCallback {
 public:
  struct Trace {
    std::vector<float> progress;
    bool completed = false;
    HRESULT result = S_OK;
    int completions = 0;
  };

  void ReadComplete(IKestrixJob*, HRESULT result, IKestrixFrame*) override {
    (SUCCEEDED(result) ? reads : failedReads)++;
  }
  void DecodeComplete(IKestrixJob*, HRESULT) override {}
  void ProcessComplete(IKestrixJob*, HRESULT, IKestrixProcessedImage*) override {}
  void TrimProgress(IKestrixJob* job, float progress) override {
    std::function<void(IKestrixJob*, float)> hook;
    {
      std::lock_guard guard(lock_);
      traces_[job].progress.push_back(progress);
      order_.push_back(job);
      hook = onProgress_;
      changed_.notify_all();
    }
    if (hook) hook(job, progress);
  }
  void TrimComplete(IKestrixJob* job, HRESULT result) override {
    std::function<void(IKestrixJob*, HRESULT)> hook;
    {
      std::lock_guard guard(lock_);
      Trace& trace = traces_[job];
      trace.completed = true;
      trace.result = result;
      ++trace.completions;
      hook = onComplete_;
      changed_.notify_all();
    }
    if (hook) hook(job, result);
  }
  void SidecarMetadataParseWarning(IKestrixClip*, BSTR, ULONG, BSTR) override { ++warnings; }
  void SidecarMetadataParseError(IKestrixClip*, BSTR, ULONG, BSTR) override { ++errors; }
  void PreparePipelineComplete(void*, HRESULT) override {}

  void OnProgress(std::function<void(IKestrixJob*, float)> hook) {
    std::lock_guard guard(lock_);
    onProgress_ = std::move(hook);
  }
  // Runs after the completion is recorded.
  void OnComplete(std::function<void(IKestrixJob*, HRESULT)> hook) {
    std::lock_guard guard(lock_);
    onComplete_ = std::move(hook);
  }
  // False when the job has not completed within the time.
  bool WaitComplete(IKestrixJob* job, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return traces_[job].completed; });
  }
  Trace TraceOf(IKestrixJob* job) {
    std::lock_guard guard(lock_);
    return traces_[job];
  }
  // Drops what was recorded for a released job (its address may come again).
  void Forget(IKestrixJob* job) {
    std::lock_guard guard(lock_);
    traces_.erase(job);
  }
  // The jobs in the order of their progress reports.
  std::vector<IKestrixJob*> ProgressOrder() {
    std::lock_guard guard(lock_);
    return order_;
  }

  std::atomic<int> reads{0};
  std::atomic<int> failedReads{0};
  std::atomic<int> warnings{0};
  std::atomic<int> errors{0};

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<IKestrixJob*, Trace> traces_;
  std::vector<IKestrixJob*> order_;
  std::function<void(IKestrixJob*, float)> onProgress_;
  std::function<void(IKestrixJob*, HRESULT)> onComplete_;
};

}  // namespace kestrix::test
