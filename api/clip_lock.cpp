#include "api/clip_lock.h"

#include <deque>
#include <utility>

namespace kestrix::api {
namespace {

// Trivially destructible: a thread-local with a destructor would keep the
// library loaded for as long as the thread lives. The queue exists only
// while reports wait.
struct ThreadClipLocks {
  std::uint32_t held = 0;
  std::deque<std::function<void()>>* reports = nullptr;
};
thread_local ThreadClipLocks threadLocks;

// A report runs from a local copy, so one delivered inside another (which
// may free the emptied queue) leaves the outer loop nothing to touch.
void DeliverWaitingReports() {
  // A report may take clip locks of its own: each runs with none held.
  while (threadLocks.held == 0 && threadLocks.reports && !threadLocks.reports->empty()) {
    std::function<void()> report = std::move(threadLocks.reports->front());
    threadLocks.reports->pop_front();
    try {
      report();
    } catch (...) {
      // A report that cannot be delivered is dropped.
    }
  }
  if (threadLocks.reports && threadLocks.reports->empty()) delete std::exchange(threadLocks.reports, nullptr);
}

}  // namespace

ClipLock::ClipLock(std::mutex& mutex) : mutex_(&mutex) {
  mutex_->lock();
  ++threadLocks.held;
}

ClipLock::ClipLock(ClipLock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

ClipLock::~ClipLock() { Unlock(); }

void ClipLock::Unlock() {
  if (mutex_ == nullptr) return;
  std::exchange(mutex_, nullptr)->unlock();
  if (--threadLocks.held == 0) DeliverWaitingReports();
}

void ClipLock::DeliverWhenUnlocked(std::function<void()> report) {
  try {
    if (!threadLocks.reports) threadLocks.reports = new std::deque<std::function<void()>>;
    threadLocks.reports->push_back(std::move(report));
  } catch (...) {
    DeliverWaitingReports();
    throw;
  }
  DeliverWaitingReports();
}

bool ClipLock::ThreadHoldsClipLock() noexcept { return threadLocks.held != 0; }

}  // namespace kestrix::api
