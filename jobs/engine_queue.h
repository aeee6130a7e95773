#pragma once
// What the read and trim engines share: one engine thread over a queue of
// submitted jobs, each holding one reference for the engine while queued or
// running. The lock guards the queue, the stop flag and every job's
// submitted flag; it is never held while a job runs or calls the host. A job
// that got no buffer waits (RetryBackoff) before its next attempt, woken
// early by Wake or Stop; a wake from the engine thread itself (a retry giving
// back the buffer it did get) frees nothing the next attempt could use.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "include/kestrix_com.h"
#include "jobs/retry_backoff.h"

namespace kestrix {

class EngineQueue;

class QueuedWorkItem {
 public:
  // The reference the queue holds.
  virtual void AddWorkerReference() = 0;
  virtual void ReleaseWorkerReference() = 0;

 protected:
  ~QueuedWorkItem() = default;

 private:
  friend class EngineQueue;
  bool submitted_ = false;  // guarded by the engine's lock
};

class EngineQueue {
 public:
  EngineQueue(const EngineQueue&) = delete;
  EngineQueue& operator=(const EngineQueue&) = delete;

  // `threadStart` runs first on the new thread (the codec marks it as one of
  // its engine threads there).
  void Start(std::function<void()> threadStart = {});
  // Jobs still queued are ended on the engine thread before it ends. Throws
  // std::system_error when called on the engine thread.
  void Stop();
  // A job of the codec finished: a job waiting for a buffer is tried now.
  // Ignored on the engine thread.
  void Wake();

 protected:
  EngineQueue() = default;
  // Derived engines stop in their own destructor, while their loop can run.
  ~EngineQueue() = default;

  // E_FAIL for a second submit, once stopped, or when the queue cannot grow
  // (the job then holds no reference for the engine).
  HRESULT Push(QueuedWorkItem* item);

  // Engine thread, under the lock. The front job, or null once stopping.
  QueuedWorkItem* Next(std::unique_lock<std::mutex>& lock);
  // The turn's reference becomes the queue's again; a job that cannot be put
  // back is ended (EndUnqueued) and its reference dropped.
  void PutBack(std::unique_lock<std::mutex>& lock, QueuedWorkItem* item, bool atFront);
  // After a turn that got no buffer; returns early on Wake or Stop.
  void PauseBeforeRetry(std::unique_lock<std::mutex>& lock);
  // After a turn that got its buffers.
  void ResetPause() { backoff_.Reset(); }

  std::mutex lock_;

 private:
  // The engine's loop over Next; returns with the lock held once stopping.
  virtual void Run(std::unique_lock<std::mutex>& lock) = 0;
  // Outside the lock: a job leaves the queue without a turn, because the
  // engine stops or because it could not be put back. Never throws.
  virtual void EndUnqueued(QueuedWorkItem* item, bool stopping) noexcept = 0;
  void DrainOnStop(std::unique_lock<std::mutex>& lock);

  std::condition_variable wake_;
  std::deque<QueuedWorkItem*> queue_;
  uint64_t wakes_ = 0;
  uint64_t wakesAtTurn_ = 0;
  bool pausing_ = false;  // in PauseBeforeRetry
  RetryBackoff backoff_;
  bool stop_ = false;
  std::thread thread_;
  std::thread::id engineThread_;  // of the running thread_; guarded by the lock
};

}  // namespace kestrix
