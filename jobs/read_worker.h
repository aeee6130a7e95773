#pragma once
// The codec's read engine: one read thread that takes the submitted read jobs
// in order and reads each, one after another. A job that gets no buffer keeps
// its place at the head and the thread waits (RetryBackoff) before trying it
// again. The worker's lock guards the queue and every job's submitted,
// aborted and pending flags; it is never held while a job runs.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "include/kestrix_com.h"

namespace kestrix {

class ReadWorker;

// What the read thread needs of a read job.
class ReadWorkItem {
 public:
  enum class RunResult { Done, Retry };

  // Reads the frame and calls the host back; Retry (no callback) when a
  // buffer or the frame object could not be had.
  virtual RunResult Run() = 0;
  // Calls the host back with E_FAIL: the worker stopped, or the job could not
  // be put back in the queue.
  virtual void Fail() = 0;
  // The reference the queue holds.
  virtual void AddWorkerReference() = 0;
  virtual void ReleaseWorkerReference() = 0;

 protected:
  ~ReadWorkItem() = default;

 private:
  friend class ReadWorker;
  bool submitted_ = false;
  bool aborted_ = false;
  bool pending_ = true;  // not yet taken by the read thread
};

class ReadWorker {
 public:
  ReadWorker() = default;
  ReadWorker(const ReadWorker&) = delete;
  ReadWorker& operator=(const ReadWorker&) = delete;
  ~ReadWorker();

  // `threadStart` runs first on the new thread (the codec marks it as one of
  // its engine threads there).
  void Start(std::function<void()> threadStart = {});
  // Jobs still queued are failed on the read thread (none for aborted ones)
  // before it ends. Throws std::system_error when called on the read thread.
  void Stop();
  // A job of the codec finished: a job waiting for a buffer is retried now.
  void Wake();

  // E_FAIL for a second submit, or when the queue cannot grow.
  HRESULT Enqueue(ReadWorkItem* item);
  // S_OK while the read thread has not taken the job and it was not aborted.
  HRESULT Abort(ReadWorkItem* item);

 private:
  void Run();
  void DrainOnStop(std::unique_lock<std::mutex>& lock);

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<ReadWorkItem*> queue_;
  uint64_t wakes_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrix
