#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/file.h"
#include "tests/support/temp_directory.h"

namespace kestrix::platform {
namespace {

using namespace std::chrono_literals;
using test::TempDirectory;

// Two holders in one process exclude each other as two processes do: each
// lock has a descriptor of its own. A waiter gives up after its bound and
// gets the lock once the holder lets go.
TEST(FolderLockTest, HoldersExcludeEachOtherForTheBoundAndNoLonger) {
  TempDirectory dir;
  std::optional<FolderLock> first = FolderLock::Take(dir.path().string(), 0ms);
  ASSERT_TRUE(first);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FolderLock::Take(dir.path().string(), 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  std::future<bool> waiter = std::async(std::launch::async, [&] {
    return FolderLock::Take(dir.path().string(), 5000ms).has_value();
  });
  std::this_thread::sleep_for(50ms);
  first.reset();
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(FolderLock::Take(dir.path().string(), 0ms));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FolderLockTest, AFolderThatIsNotThereOrNoFolderThrows) {
  TempDirectory dir;
  EXPECT_THROW(FolderLock::Take(dir.File("missing"), 0ms), std::system_error);
  File::CreateExclusive(dir.File("file")).Close();
  EXPECT_THROW(FolderLock::Take(dir.File("file"), 0ms), std::system_error);
}

TEST(FileTest, JoinPathSeesARelativeNameFromTheFolder) {
  EXPECT_EQ(JoinPath("/a/b", "c.ktrx"), "/a/b/c.ktrx");
  EXPECT_EQ(JoinPath("/a/b/", "d/c.ktrx"), "/a/b/d/c.ktrx");
  EXPECT_EQ(JoinPath("/", "c.ktrx"), "/c.ktrx");
  EXPECT_EQ(JoinPath("/a", "/x/c.ktrx"), "/x/c.ktrx");
  EXPECT_EQ(JoinPath("/a", "../x/./c.ktrx"), "/a/../x/./c.ktrx");
  EXPECT_EQ(JoinPath("", "c.ktrx"), "c.ktrx");
  EXPECT_EQ(JoinPath("/a", ""), "");
}

}  // namespace
}  // namespace kestrix::platform
