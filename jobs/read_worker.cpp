/*
 * The read thread loops in Run, taking one item at a time and dropping the lock while the item
 * reads and calls the host. A finished item loses the worker's reference; a retry is put back
 * before the thread pauses.
 */
#include "jobs/read_worker.h"

namespace kestrix {
namespace {

// No exception leaves the read thread.
void FailQuietly(ReadWorkItem* item) noexcept {
  try {
    item->Fail();
  } catch (...) {
  }
}

}  // namespace

HRESULT ReadWorker::Abort(ReadWorkItem* item) {
  std::lock_guard<std::mutex> guard(lock_);
  if (item->aborted_ || !item->pending_) return E_FAIL;
  item->aborted_ = true;
  return S_OK;
}

void ReadWorker::Run(std::unique_lock<std::mutex>& lock) {
  while (auto* item = static_cast<ReadWorkItem*>(Next(lock))) {
    item->pending_ = false;
    const bool aborted = item->aborted_;
    lock.unlock();

    ReadWorkItem::RunResult result = ReadWorkItem::RunResult::Done;
    if (!aborted) {
      try {
        result = item->Run();
      } catch (...) {
        FailQuietly(item);
      }
    }
    if (result == ReadWorkItem::RunResult::Done) {
      ResetPause();
      // Done without the lock, as the last reference may destroy the job.
      item->ReleaseWorkerReference();
      lock.lock();
      continue;
    }
    lock.lock();
    PutBack(lock, item, true);
    PauseBeforeRetry(lock);
  }
}

void ReadWorker::EndUnqueued(QueuedWorkItem* queued, bool stopping) noexcept {
  auto* item = static_cast<ReadWorkItem*>(queued);
  // An aborted item gets no callback on stopping.
  if (!stopping || !item->aborted_) FailQuietly(item);
}

}  // namespace kestrix
