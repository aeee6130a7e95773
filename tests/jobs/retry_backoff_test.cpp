#include <gtest/gtest.h>

#include <chrono>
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

TEST(RetryBackoffTest, AWakeEndsTheWaitEarly) {
  std::mutex lock;
  std::condition_variable wake;
  bool woken = false;
  RetryBackoff backoff;
  for (int i = 0; i < 6; ++i) backoff.Next();  // the next wait is the longest

  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(5));
    std::lock_guard<std::mutex> guard(lock);
    woken = true;
    wake.notify_all();
  });
  const auto start = std::chrono::steady_clock::now();
  {
    std::unique_lock<std::mutex> guard(lock);
    backoff.Wait(guard, wake, [&] { return woken; });
    EXPECT_TRUE(woken);
  }
  waker.join();
  // Under a sanitizer or a loaded machine the wake may come late, but the
  // wait itself never outlasts its interval by much.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(45));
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
