#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "jobs/retry_backoff.h"

namespace kestrix {
namespace {

using std::chrono::milliseconds;

TEST(RetryBackoffTest, WaitsDoubleFromOneToFiftyMilliseconds) {
  RetryBackoff backoff;
  for (int ms : {1, 2, 4, 8, 16, 32, 50, 50, 50}) EXPECT_EQ(backoff.Next(), milliseconds(ms));
  backoff.Reset();
  EXPECT_EQ(backoff.Next(), milliseconds(1));
}

// A wait that has run less than its interval when it returns was ended by
// the wake: an unwoken one lasts at least its interval. A trial the machine
// delays past the interval (the wake comes late, or the waiter runs late)
// shows nothing either way and is tried again; a wait that ignores the wake
// never returns early in any.
TEST(RetryBackoffTest, AWakeEndsTheWaitEarly) {
  constexpr int kTrials = 50;
  RetryBackoff backoff;
  for (int i = 0; i < 6; ++i) backoff.Next();  // every wait from here is the longest
  int early = 0, late = 0;
  for (int trial = 0; trial < kTrials && early == 0; ++trial) {
    std::mutex lock;
    std::condition_variable wake;
    bool woken = false;
    std::unique_lock<std::mutex> guard(lock);
    // The waker has the lock only once the wait has let it go.
    std::thread waker([&] {
      std::lock_guard<std::mutex> inTheWait(lock);
      woken = true;
      wake.notify_all();
    });
    const auto start = std::chrono::steady_clock::now();
    backoff.Wait(guard, wake, [&] { return woken; });
    const auto waited = std::chrono::steady_clock::now() - start;
    const bool wasWoken = woken;
    guard.unlock();
    waker.join();
    if (wasWoken && waited < RetryBackoff::kLongestWait) {
      ++early;
    } else {
      ++late;
    }
  }
  EXPECT_EQ(early, 1) << "no wait of " << late << " ended before its interval";
}

TEST(RetryBackoffTest, UnwokenWaitLastsItsInterval) {
  std::mutex lock;
  std::condition_variable wake;
  RetryBackoff backoff;
  backoff.Next();
  backoff.Next();  // 4 ms next
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(lock);
  backoff.Wait(guard, wake, [] { return false; });
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(4));
}

}  // namespace
}  // namespace kestrix
