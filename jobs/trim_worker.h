#pragma once
// The codec's trim engine: one trim thread that advances the queued trim
// jobs one step per turn. A job that progressed goes to the back of the
// queue, so several trims advance in turn; only a step that got no buffer
// keeps the head, and the thread waits (RetryBackoff) before trying it again.
// The worker's lock guards the queue and every job's submitted flag; it is
// never held during a step or a callback.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "include/kestrix_com.h"

namespace kestrix {

class TrimWorker;

// What the trim thread needs of a trim job.
class TrimWorkItem {
 public:
  enum class TurnResult {
    Progressed,  // not finished: back of the queue
    Retry,       // the step got no buffer: head of the queue
    Ended,       // finished or failed, the host called back: leaves the queue
  };

  // One step and its callbacks (none once aborted).
  virtual TurnResult RunTurn() = 0;
  // The job ends with `result` (E_FAIL, or E_ABORT when the worker stops):
  // TrimComplete unless the job was aborted.
  virtual void End(HRESULT result) = 0;
  virtual void AddWorkerReference() = 0;
  virtual void ReleaseWorkerReference() = 0;

  // Any thread; E_FAIL the second time.
  HRESULT MarkAborted() { return aborted_.exchange(true) ? E_FAIL : S_OK; }
  bool IsAborted() const { return aborted_.load(); }

 protected:
  ~TrimWorkItem() = default;

 private:
  friend class TrimWorker;
  bool submitted_ = false;  // guarded by the worker's lock
  std::atomic<bool> aborted_{false};
};

class TrimWorker {
 public:
  TrimWorker() = default;
  TrimWorker(const TrimWorker&) = delete;
  TrimWorker& operator=(const TrimWorker&) = delete;
  ~TrimWorker();

  // `threadStart` runs first on the new thread (the codec marks it as one of
  // its engine threads there).
  void Start(std::function<void()> threadStart = {});
  // Jobs still queued end with E_ABORT on the trim thread (none for aborted
  // ones). Throws std::system_error when called on the trim thread.
  void Stop();
  // A job of the codec finished: a step waiting for a buffer is retried now.
  void Wake();

  // E_FAIL for a second submit, or when the queue cannot grow (the job then
  // holds no reference for the worker).
  HRESULT Enqueue(TrimWorkItem* item);

 private:
  void Run();
  void Requeue(std::unique_lock<std::mutex>& lock, TrimWorkItem* item, bool atFront);
  void DrainOnStop(std::unique_lock<std::mutex>& lock);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<TrimWorkItem*> queue_;
  uint64_t wakes_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrix
