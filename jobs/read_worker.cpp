#include "jobs/read_worker.h"

#include <system_error>

#include "jobs/retry_backoff.h"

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

ReadWorker::~ReadWorker() { Stop(); }

void ReadWorker::Start(std::function<void()> threadStart) {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this, threadStart = std::move(threadStart)] {
    if (threadStart) threadStart();
    Run();
  });
}

void ReadWorker::Stop() {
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

void ReadWorker::Wake() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++wakes_;
  }
  wake_.notify_all();
}

HRESULT ReadWorker::Enqueue(ReadWorkItem* item) {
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

HRESULT ReadWorker::Abort(ReadWorkItem* item) {
  std::lock_guard<std::mutex> guard(lock_);
  if (item->aborted_ || !item->pending_) return E_FAIL;
  item->aborted_ = true;
  return S_OK;
}

void ReadWorker::Run() {
  RetryBackoff backoff;
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    ReadWorkItem* item = queue_.front();
    queue_.pop_front();
    item->pending_ = false;
    const bool aborted = item->aborted_;
    const uint64_t wakesSeen = wakes_;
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
      backoff.Reset();
      item->ReleaseWorkerReference();
      lock.lock();
      continue;
    }

    lock.lock();
    try {
      queue_.push_front(item);
    } catch (...) {
      lock.unlock();
      FailQuietly(item);
      item->ReleaseWorkerReference();
      lock.lock();
      continue;
    }
    backoff.Wait(lock, wake_, [&] { return stop_ || wakes_ != wakesSeen; });
  }
  DrainOnStop(lock);
}

void ReadWorker::DrainOnStop(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty()) {
    ReadWorkItem* item = queue_.front();
    queue_.pop_front();
    const bool aborted = item->aborted_;
    lock.unlock();
    if (!aborted) FailQuietly(item);
    item->ReleaseWorkerReference();
    lock.lock();
  }
}

}  // namespace kestrix
