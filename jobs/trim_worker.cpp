#include "jobs/trim_worker.h"

#include <system_error>

#include "jobs/retry_backoff.h"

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

TrimWorker::~TrimWorker() { Stop(); }

void TrimWorker::Start(std::function<void()> threadStart) {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this, threadStart = std::move(threadStart)] {
    if (threadStart) threadStart();
    Run();
  });
}

void TrimWorker::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  thread_.join();
}

void TrimWorker::Wake() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++wakes_;
  }
  wake_.notify_all();
}

HRESULT TrimWorker::Enqueue(TrimWorkItem* item) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (item->submitted_) return E_FAIL;
    try {
      queue_.push_back(item);
    } catch (...) {
      wake_.notify_all();
      return E_FAIL;
    }
    item->AddWorkerReference();
    item->submitted_ = true;
  }
  wake_.notify_all();
  return S_OK;
}

// The turn's reference becomes the queue's; a job that cannot be put back ends.
void TrimWorker::Requeue(std::unique_lock<std::mutex>& lock, TrimWorkItem* item, bool atFront) {
  try {
    if (atFront) {
      queue_.push_front(item);
    } else {
      queue_.push_back(item);
    }
  } catch (...) {
    lock.unlock();
    EndQuietly(item, E_FAIL);
    item->ReleaseWorkerReference();
    lock.lock();
  }
}

void TrimWorker::Run() {
  RetryBackoff backoff;
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    TrimWorkItem* item = queue_.front();
    queue_.pop_front();
    const uint64_t wakesSeen = wakes_;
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
      backoff.Reset();
      item->ReleaseWorkerReference();
      lock.lock();
      continue;
    }

    lock.lock();
    const bool retry = result == TrimWorkItem::TurnResult::Retry;
    Requeue(lock, item, retry);
    if (retry) {
      backoff.Wait(lock, wake_, [&] { return stop_ || wakes_ != wakesSeen; });
    } else {
      backoff.Reset();
    }
  }
  DrainOnStop(lock);
}

void TrimWorker::DrainOnStop(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty()) {
    TrimWorkItem* item = queue_.front();
    queue_.pop_front();
    lock.unlock();
    if (!item->IsAborted()) EndQuietly(item, E_ABORT);
    item->ReleaseWorkerReference();
    lock.lock();
  }
}

}  // namespace kestrix
