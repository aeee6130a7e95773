// Reports raised while a thread holds clip locks wait until it holds none,
// then run in order on that thread, each with no lock held.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/clip_lock.h"

namespace kestrix::api {
namespace {

TEST(ClipLock, ReportsWaitForTheLastLockAndRunInOrder) {
  std::mutex settings, reader;
  std::vector<std::string> heard;
  {
    ClipLock outer(settings);
    {
      ClipLock inner(reader);
      ClipLock::DeliverWhenUnlocked([&] { heard.push_back("first"); });
      ClipLock::DeliverWhenUnlocked([&] {
        EXPECT_FALSE(ClipLock::ThreadHoldsClipLock());
        // A report may take the clip's locks itself (the host calls back).
        ClipLock again(reader);
        ClipLock::DeliverWhenUnlocked([&] { heard.push_back("nested"); });
        heard.push_back("second");
      });
    }
    EXPECT_TRUE(heard.empty());
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "nested"}));
  ClipLock::DeliverWhenUnlocked([&] { heard.push_back("now"); });
  EXPECT_EQ(heard.back(), "now");
}

TEST(ClipLock, ReportsStayWithTheirThreadAndAFailingOneIsDropped) {
  std::mutex reader;
  std::vector<std::string> heard;
  ClipLock lock(reader);
  ClipLock::DeliverWhenUnlocked([] { throw std::runtime_error("host failed"); });
  ClipLock::DeliverWhenUnlocked([&] { heard.push_back("main"); });
  std::thread other([&] {
    std::mutex own;
    ClipLock otherLock(own);
    EXPECT_TRUE(ClipLock::ThreadHoldsClipLock());
  });
  other.join();
  EXPECT_TRUE(heard.empty());
  lock.Unlock();
  EXPECT_EQ(heard, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace kestrix::api
