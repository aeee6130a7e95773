#pragma once
// The codec's read engine: one read thread that takes the submitted read jobs
// in order and reads each, one after another. A job that gets no buffer keeps
// its place at the head and the thread waits before trying it again. The
// worker's lock also guards every job's aborted and pending flags.
#include <atomic>

#include "jobs/engine_queue.h"

namespace kestrix {

class ReadWorker;

// What the read thread needs of a read job.
class ReadWorkItem : public QueuedWorkItem {
 public:
  enum class RunResult { Done, Retry };

  // Reads the frame and calls the host back; Retry (no callback) when a
  // buffer or the frame object could not be had.
  virtual RunResult Run() = 0;
  // Calls the host back with E_FAIL: the worker stopped, or the job could not
  // be put back in the queue.
  virtual void Fail() = 0;

 protected:
  ~ReadWorkItem() = default;

 private:
  friend class ReadWorker;
  std::atomic<bool> aborted_{false};  // set under the worker's lock
  bool pending_ = true;               // not yet taken by the read thread
};

class ReadWorker final : public EngineQueue {
 public:
  ReadWorker() = default;
  ~ReadWorker() { Stop(); }

  // E_FAIL for a second submit, or when the queue cannot grow.
  HRESULT Enqueue(ReadWorkItem* item) { return Push(item); }
  // S_OK while the read thread has not taken the job and it was not aborted.
  HRESULT Abort(ReadWorkItem* item);

 private:
  void Run(std::unique_lock<std::mutex>& lock) override;
  // Stopping: E_FAIL for each job not aborted.
  void EndUnqueued(QueuedWorkItem* item, bool stopping) noexcept override;
};

}  // namespace kestrix
