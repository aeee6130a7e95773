/*
 * Advances queued jobs turn by turn, with the queue lock released while a job runs. A progressed
 * or retrying job is put back with its worker reference; an ended or aborted one gives it up. An
 * exception from a turn ends that job alone.
 */
#include "jobs/trim_worker.h"

namespace kestrix {
namespace {

// No exception leaves the trim thread.
void EndQuietly(TrimWorkItem* item, HRESULT result) noexcept {
  try {
    item->End(result);
  } catch (...) {
  }
}

}  // namespace

void TrimWorker::Run(std::unique_lock<std::mutex>& lock) {
  while (auto* item = static_cast<TrimWorkItem*>(Next(lock))) {
    lock.unlock();
    if (item->IsAborted()) {
      item->ReleaseWorkerReference();
      lock.lock();
      continue;
    }
    TrimWorkItem::TurnResult result;
    try {
      result = item->RunTurn();
    } catch (...) {
      EndQuietly(item, E_FAIL);
      result = TrimWorkItem::TurnResult::Ended;
    }
    if (result == TrimWorkItem::TurnResult::Ended) {
      ResetPause();
      item->ReleaseWorkerReference();
      lock.lock();
      continue;
    }

    // The lock is taken again before the queue changes.
    lock.lock();
    const bool retry = result == TrimWorkItem::TurnResult::Retry;
    PutBack(lock, item, retry);
    if (retry) {
      PauseBeforeRetry(lock);
    } else {
      ResetPause();
    }
  }
}

void TrimWorker::EndUnqueued(QueuedWorkItem* queued, bool stopping) noexcept {
  auto* item = static_cast<TrimWorkItem*>(queued);
  // Only when stopping is an aborted job passed over; otherwise End is called for it too.
  if (!stopping) {
    EndQuietly(item, E_FAIL);
  } else if (!item->IsAborted()) {
    EndQuietly(item, E_ABORT);
  }
}

}  // namespace kestrix
