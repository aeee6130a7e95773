// A lock taken through a descriptor kept from forks ends with its holder's
// descriptors, whatever process was forked meanwhile and lives on: one
// forked once the descriptor was kept, ones forked while it was opened (by
// the opening thread, or by another between the open and its keeping), one
// forked at the descriptor limit, and one forked after a process forked
// without the calls around forks let go of its copy.
#include "platform/descriptors_kept_from_forks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_directory.h"

namespace kestrix::platform {
namespace {

// Fills every free number below `fd` and sets the descriptor limit just
// above it, until destroyed: a process forked meanwhile can open nothing.
class AtTheDescriptorLimit {
 public:
  explicit AtTheDescriptorLimit(int fd) {
    for (;;) {
      const int filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (filler < 0) return;
      if (filler > fd) {
        ::close(filler);
        break;
      }
      fillers_.push_back(filler);
    }
    if (::getrlimit(RLIMIT_NOFILE, &before_) != 0) return;
    rlimit limit = before_;
    limit.rlim_cur = static_cast<rlim_t>(fd) + 1;
    set_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ~AtTheDescriptorLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &before_);
    for (const int filler : fillers_) ::close(filler);
  }
  AtTheDescriptorLimit(const AtTheDescriptorLimit&) = delete;
  AtTheDescriptorLimit& operator=(const AtTheDescriptorLimit&) = delete;

  bool Set() const { return set_; }

 private:
  std::vector<int> fillers_;
  rlimit before_{};
  bool set_ = false;
};

// A forked process that does nothing until killed; it tells first whether
// the descriptor `fd` is open there, so that whatever owns it may close it.
class Worker {
 public:
  Worker(int fd, bool atTheLimit) {
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) return;
    std::optional<AtTheDescriptorLimit> limit;
    if (!atTheLimit || limit.emplace(fd).Set()) pid_ = ::fork();
    limit.reset();
    if (pid_ == 0) {
      const char open = ::fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
      if (::write(told[1], &open, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(told[1]);
    told_ = told[0];
  }
  ~Worker() {
    if (told_ >= 0) ::close(told_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool Forked() const { return pid_ > 0; }
  // Waits for the forked process to tell.
  bool DescriptorOpen() {
    if (told_ >= 0) {
      char open = 0;
      descriptorOpen_ = pid_ > 0 && ::read(told_, &open, 1) == 1 && open == 1;
      ::close(std::exchange(told_, -1));
    }
    return descriptorOpen_;
  }

 private:
  pid_t pid_ = -1;
  int told_ = -1;
  bool descriptorOpen_ = false;
};

// Whether the lock on the file at `path`, taken through `fd`, ends with the
// holder's descriptor: `fd` is let go of and closed, and the lock taken anew.
bool LockEndsWithItsHolder(const std::string& path, int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  ShareWithForks(fd);
  ::close(fd);
  const int next = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool taken = next >= 0 && ::flock(next, LOCK_EX | LOCK_NB) == 0;
  if (next >= 0) ::close(next);
  return taken;
}

int OpenToLock(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644); }

TEST(DescriptorsKeptFromForks, ALockEndsWithItsHoldersDescriptorWhileAProcessForkedMeanwhileLives) {
  struct Case {
    const char* what;
    int forksInTheOpens;  // by the opening thread, one in each of the first opens
    bool atTheLimit;      // else forked once the descriptor is kept
  };
  const Case cases[] = {
      {"forked once it was kept", 0, false},
      {"forked while it was opened", 1, false},
      {"forked while it was opened, in each of 20 opens in a row", 20, false},
      {"forked at the descriptor limit", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDirectory dir;
    const std::string path = dir.File("turn");
    std::vector<std::unique_ptr<Worker>> workers;
    ForkSafeOpening opening;
    const int fd = OpenKeptFromForks(opening, [&] {
      const int opened = OpenToLock(path);
      if (static_cast<int>(workers.size()) < c.forksInTheOpens) {
        workers.push_back(std::make_unique<Worker>(opened, false));
      }
      return opened;
    });
    ASSERT_GE(fd, 0);
    if (workers.empty()) workers.push_back(std::make_unique<Worker>(fd, c.atTheLimit));
    for (const std::unique_ptr<Worker>& worker : workers) {
      ASSERT_TRUE(worker->Forked());
      EXPECT_TRUE(worker->DescriptorOpen());
    }
    EXPECT_TRUE(LockEndsWithItsHolder(path, fd));
  }
}

// A host's thread may fork between another's open of a descriptor to keep
// and its keeping. The open is not made again for it, unless the forked
// process stopped waiting for it (its 100 ms passed); then the one made
// again is waited for however long it takes.
TEST(DescriptorsKeptFromForks, AProcessForkedByAnotherThreadDuringAnOpenWaitsForItsKeeping) {
  struct Case {
    const char* what;
    std::chrono::milliseconds heldUp;  // the open is kept that long after the fork
    int opens;
  };
  const Case cases[] = {
      {"kept at once", std::chrono::milliseconds(0), 1},
      {"kept after the forked process's wait", std::chrono::milliseconds(300), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDirectory dir;
    const std::string path = dir.File("turn");
    std::vector<std::unique_ptr<Worker>> workers;
    int opens = 0;
    ForkSafeOpening opening;
    const int fd = OpenKeptFromForks(opening, [&] {
      const int opened = OpenToLock(path);
      ++opens;
      std::thread([&] { workers.push_back(std::make_unique<Worker>(opened, false)); }).join();
      if (c.heldUp.count() > 0) {
        // The first open is held up until its forked process has stopped
        // waiting for it; the next one longer than that wait.
        if (opens == 1) workers.back()->DescriptorOpen();
        if (opens == 2) std::this_thread::sleep_for(c.heldUp);
      }
      return opened;
    });
    ASSERT_GE(fd, 0);
    EXPECT_EQ(opens, c.opens);
    for (const std::unique_ptr<Worker>& worker : workers) {
      ASSERT_TRUE(worker->Forked());
      worker->DescriptorOpen();
    }
    EXPECT_TRUE(LockEndsWithItsHolder(path, fd));
  }
}

// A process forked without the calls around forks (_Fork) has copies of its
// parent's descriptors, and what it keeps and lets go of is its own: when it
// lets go of a number its parent keeps (as a file it destroys at its exit
// does), the parent's next forked process still holds nothing at it.
TEST(DescriptorsKeptFromForks, AProcessForkedWithoutTheCallsAroundForksLeavesItsParentsDescriptorsKept) {
  test::TempDirectory dir;
  const std::string path = dir.File("turn");
  ForkSafeOpening opening;
  const int fd = OpenKeptFromForks(opening, [&] { return OpenToLock(path); });
  ASSERT_GE(fd, 0);
  const pid_t unseen = ::_Fork();
  if (unseen == 0) {
    ShareWithForks(fd);
    ::_exit(0);
  }
  ASSERT_GT(unseen, 0);
  ASSERT_EQ(::waitpid(unseen, nullptr, 0), unseen);
  Worker worker(fd, false);
  ASSERT_TRUE(worker.Forked());
  EXPECT_TRUE(worker.DescriptorOpen());
  EXPECT_TRUE(LockEndsWithItsHolder(path, fd));
}

}  // namespace
}  // namespace kestrix::platform
