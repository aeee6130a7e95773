#pragma once
// The codec's trim engine: one trim thread that advances the queued trim
// jobs one step per turn. A job that progressed goes to the back of the
// queue, so several trims advance in turn; only a step that got no buffer
// keeps the head, and the thread waits before trying it again.
#include <atomic>

#include "jobs/engine_queue.h"

namespace kestrix {

// What the trim thread needs of a trim job.
class TrimWorkItem : public QueuedWorkItem {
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

  // Any thread; E_FAIL the second time.
  HRESULT MarkAborted() { return aborted_.exchange(true) ? E_FAIL : S_OK; }
  bool IsAborted() const { return aborted_.load(); }

 protected:
  ~TrimWorkItem() = default;

 private:
  std::atomic<bool> aborted_{false};
};

class TrimWorker final : public EngineQueue {
 public:
  TrimWorker() = default;
  ~TrimWorker() { Stop(); }

  // E_FAIL for a second submit, or when the queue cannot grow (the job then
  // holds no reference for the worker).
  HRESULT Enqueue(TrimWorkItem* item) { return Push(item); }

 private:
  void Run(std::unique_lock<std::mutex>& lock) override;
  // Stopping: E_ABORT for each job not aborted; otherwise E_FAIL.
  void EndUnqueued(QueuedWorkItem* item, bool stopping) noexcept override;
};

}  // namespace kestrix
