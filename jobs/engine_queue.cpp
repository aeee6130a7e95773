#include "jobs/engine_queue.h"

#include <system_error>

namespace kestrix {

void EngineQueue::Start(std::function<void()> threadStart) {
  std::lock_guard<std::mutex> guard(lock_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this, threadStart = std::move(threadStart)] {
    if (threadStart) threadStart();
    std::unique_lock<std::mutex> lock(lock_);
    Run(lock);
    DrainOnStop(lock);
  });
  engineThread_ = thread_.get_id();
}

void EngineQueue::Stop() {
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

// Only a thread pausing before a retry wants to hear of it; an idle one
// would wake just to find its queue as it was.
void EngineQueue::Wake() {
  std::lock_guard<std::mutex> guard(lock_);
  if (std::this_thread::get_id() == engineThread_) return;
  ++wakes_;
  if (pausing_) wake_.notify_all();
}

// The wake goes out under the lock: once it is let go, the job may run, end
// and drop the last reference to the codec that owns this engine.
HRESULT EngineQueue::Push(QueuedWorkItem* item) {
  std::lock_guard<std::mutex> guard(lock_);
  // Once stopped, nothing would ever take the job out again.
  if (item->submitted_ || stop_) return E_FAIL;
  try {
    queue_.push_back(item);
  } catch (...) {
    wake_.notify_all();
    return E_FAIL;
  }
  item->AddWorkerReference();
  item->submitted_ = true;
  wake_.notify_all();
  return S_OK;
}

QueuedWorkItem* EngineQueue::Next(std::unique_lock<std::mutex>& lock) {
  wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
  if (stop_) return nullptr;
  QueuedWorkItem* item = queue_.front();
  queue_.pop_front();
  wakesAtTurn_ = wakes_;
  return item;
}

void EngineQueue::PutBack(std::unique_lock<std::mutex>& lock, QueuedWorkItem* item, bool atFront) {
  try {
    if (atFront) {
      queue_.push_front(item);
    } else {
      queue_.push_back(item);
    }
  } catch (...) {
    lock.unlock();
    EndUnqueued(item, false);
    item->ReleaseWorkerReference();
    lock.lock();
  }
}

void EngineQueue::PauseBeforeRetry(std::unique_lock<std::mutex>& lock) {
  pausing_ = true;
  backoff_.Wait(lock, wake_, [this] { return stop_ || wakes_ != wakesAtTurn_; });
  pausing_ = false;
}

void EngineQueue::DrainOnStop(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty()) {
    QueuedWorkItem* item = queue_.front();
    queue_.pop_front();
    lock.unlock();
    EndUnqueued(item, true);
    item->ReleaseWorkerReference();
    lock.lock();
  }
}

}  // namespace kestrix
