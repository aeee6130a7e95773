#pragma once
// The pause of an engine thread whose job got no buffer: the job keeps its
// place and the thread waits 1 ms, then twice as long each time up to 50 ms,
// unless it is woken first (a job of the codec finished, or a stop). Never a
// spin, and a freed buffer is noticed at once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrix {

class RetryBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirstWait{1};
  static constexpr std::chrono::milliseconds kLongestWait{50};

  // The wait before the next attempt; each call doubles the one after it.
  std::chrono::milliseconds Next() {
    const std::chrono::milliseconds wait = next_;
    next_ = std::min(next_ * 2, kLongestWait);
    return wait;
  }
  // After an attempt that got its buffers.
  void Reset() { next_ = kFirstWait; }

  // Under the worker's lock: waits the next interval or until `woken` holds.
  template <typename Predicate>
  void Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Predicate woken) {
    wake.wait_for(lock, Next(), woken);
  }

 private:
  std::chrono::milliseconds next_ = kFirstWait;
};

}  // namespace kestrix
