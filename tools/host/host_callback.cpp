/*
 * Brings completions reported by the library together with the host threads waiting for them.
 * Expect enters a job in the map, the four job completions go through Finish, which stores the
 * outcome and wakes the waiters, and Wait moves the outcome out and removes the entry. Expect has
 * to run before the job is submitted, because a completion that finds no entry is dropped. One
 * mutex guards the map and the sidecar function, and the host's own functions are called with it
 * released.
 */
#include "host_callback.h"

#include <cstdio>

namespace kestrix::host {

// The count starts at 1, so that reference is adopted; the Ref constructor would raise it to 2 and
// the object would never be deleted.
Ref<HostCallback> HostCallback::Create() { return Ref<HostCallback>::Adopt(new HostCallback()); }

void HostCallback::Expect(IKestrixJob* job, ProgressFunction progress) {
  auto pending = std::make_shared<Pending>();
  pending->progress = std::move(progress);
  std::lock_guard hold(lock_);
  // Registering the same pointer again replaces the old entry, so a new job at a reused address
  // starts out not done.
  pending_[job] = std::move(pending);
}

bool HostCallback::Wait(IKestrixJob* job, std::chrono::milliseconds timeout, JobOutcome& outcome) {
  std::unique_lock hold(lock_);
  const auto found = pending_.find(job);
  if (found == pending_.end()) return false;
  // Its own share keeps the entry alive if Forget or ForgetAll erases it from the map during the
  // wait.
  const std::shared_ptr<Pending> pending = found->second;
  // The predicate is tested before sleeping, so a completion that came before this call returns at
  // once.
  if (!changed_.wait_for(hold, timeout, [&] { return pending->done; })) return false;
  outcome = std::move(pending->outcome);
  pending_.erase(job);
  return true;
}

void HostCallback::Forget(IKestrixJob* job) {
  std::lock_guard hold(lock_);
  pending_.erase(job);
}

void HostCallback::ForgetAll() {
  std::lock_guard hold(lock_);
  pending_.clear();
}

void HostCallback::SetSidecarReport(SidecarReport report) {
  std::lock_guard hold(lock_);
  sidecarReport_ = std::move(report);
}

HRESULT HostCallback::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixCallback) {
    *object = static_cast<IKestrixCallback*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG HostCallback::AddRef() { return ++count_; }

ULONG HostCallback::Release() {
  // The new count is kept in a local because the member is gone after the delete.
  const ULONG left = --count_;
  if (left == 0) delete this;
  return left;
}

void HostCallback::Finish(IKestrixJob* job, HRESULT result, IKestrixFrame* frame, IKestrixProcessedImage* image) {
  {
    std::lock_guard hold(lock_);
    const auto found = pending_.find(job);
    if (found == pending_.end() || found->second->done) return;  // not ours, or forgotten
    Pending& pending = *found->second;
    pending.outcome.result = result;
    // Both arrive without a reference for the host: keep one.
    pending.outcome.frame = Ref<IKestrixFrame>(frame);
    pending.outcome.image = Ref<IKestrixProcessedImage>(image);
    pending.done = true;
  }
  // All jobs share one condition variable, so every waiter wakes and checks its own entry.
  changed_.notify_all();
}

void HostCallback::ReadComplete(IKestrixJob* job, HRESULT result, IKestrixFrame* frame) {
  Finish(job, result, frame, nullptr);
}
void HostCallback::DecodeComplete(IKestrixJob* job, HRESULT result) { Finish(job, result, nullptr, nullptr); }
void HostCallback::ProcessComplete(IKestrixJob* job, HRESULT result, IKestrixProcessedImage* image) {
  Finish(job, result, nullptr, image);
}
void HostCallback::TrimComplete(IKestrixJob* job, HRESULT result) { Finish(job, result, nullptr, nullptr); }

void HostCallback::TrimProgress(IKestrixJob* job, float progress) {
  ProgressFunction report;
  {
    std::lock_guard hold(lock_);
    const auto found = pending_.find(job);
    if (found != pending_.end()) report = found->second->progress;
  }
  // Called on a copy and without the lock, so the function may itself call Expect or Forget
  // without deadlock.
  if (report) report(progress);
}

void HostCallback::Report(bool error, BSTR file, std::uint32_t line, BSTR text) {
  SidecarReport report;
  {
    std::lock_guard hold(lock_);
    report = sidecarReport_;
  }
  const std::string f = Bstr::Utf8Of(file), t = Bstr::Utf8Of(text);
  if (report) {
    report(error, f, line, t);
  } else {
    std::fprintf(stderr, "%s:%u: sidecar %s: %s\n", f.c_str(), line, error ? "error" : "warning", t.c_str());
  }
}

void HostCallback::SidecarMetadataParseWarning(IKestrixClip*, BSTR file, std::uint32_t line, BSTR text) {
  Report(false, file, line, text);
}
void HostCallback::SidecarMetadataParseError(IKestrixClip*, BSTR file, std::uint32_t line, BSTR text) {
  Report(true, file, line, text);
}
void HostCallback::PreparePipelineComplete(void*, HRESULT) {}

}  // namespace kestrix::host
