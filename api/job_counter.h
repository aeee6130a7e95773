#pragma once
// The count of a codec's live job objects, so that FlushJobs and the codec's
// destruction can wait until none is left.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kestrix {

class JobCounter {
 public:
  void Increment() {
    {
      std::lock_guard guard(lock_);
      ++count_;
    }
    changed_.notify_all();
  }
  void Decrement() {
    // Notified under the lock: a waiter that sees zero may destroy the counter.
    std::lock_guard guard(lock_);
    --count_;
    changed_.notify_all();
  }
  void WaitForZero() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return count_ <= 0; });
  }
  int32_t Count() const {
    std::lock_guard guard(lock_);
    return count_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int32_t count_ = 0;
};

}  // namespace kestrix
