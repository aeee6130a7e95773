// A lock taken through a descriptor kept from forks ends with its holder's
// descriptors, whatever process was forked meanwhile and lives on: one
// forked once the descriptor was kept, ones forked while it was opened (by
// the opening thread, or by another between the open and its keeping), one
// forked at the descriptor limit, and one forked after a process forked
// without the calls around forks let go of its copy. A forked process waits
// for its parent's opens a bounded while, and not at all once the parent is
// gone; a caller whose opens forks keep giving up ends at its deadline.
#include "platform/descriptors_kept_from_forks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure_injection.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/locked_file.h"
#include "support/temp_directory.h"

namespace kestrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Far beyond what a forked process may wait for an open (100 ms), for a
// machine many times slower than a quiet one: a forked process that has not
// told by then waits on its parent without bound.
constexpr std::chrono::seconds kToldWithin{20};

Clock::time_point NoDeadline() { return Clock::time_point::max(); }

// Whether a byte comes through `fd` within `bound`.
bool ByteWithin(int fd, std::chrono::milliseconds bound, char* byte) {
  pollfd ready{fd, POLLIN, 0};
  int polled = 0;
  while ((polled = ::poll(&ready, 1, static_cast<int>(bound.count()))) < 0 && errno == EINTR) {
  }
  return polled == 1 && ::read(fd, byte, 1) == 1;
}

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
  // Waits for the forked process to tell, once it is done with the calls
  // around the fork; false when it did not within kToldWithin.
  bool Told() {
    if (told_ >= 0) {
      char open = 0;
      toldAtAll_ = pid_ > 0 && ByteWithin(told_, kToldWithin, &open);
      descriptorOpen_ = toldAtAll_ && open == 1;
      ::close(std::exchange(told_, -1));
    }
    return toldAtAll_;
  }
  bool DescriptorOpen() {
    Told();
    return descriptorOpen_;
  }

 private:
  pid_t pid_ = -1;
  int told_ = -1;
  bool toldAtAll_ = false;
  bool descriptorOpen_ = false;
};

// A Worker forked by a thread of its own, as a host's other thread forks
// while one of ours opens.
std::unique_ptr<Worker> ForkedByAnotherThread(int fd) {
  std::unique_ptr<Worker> worker;
  std::thread([&] { worker = std::make_unique<Worker>(fd, false); }).join();
  return worker;
}

// A host's other thread forking during every call of `op` until destroyed,
// each call held up until its forked process has told, as on a slow share
// beside a host that starts helpers all the while.
class ForksDuringEvery {
 public:
  explicit ForksDuringEvery(FileOp op) : op_(op) { Arm(); }
  ~ForksDuringEvery() { ClearInjectedFailures(); }
  ForksDuringEvery(const ForksDuringEvery&) = delete;
  ForksDuringEvery& operator=(const ForksDuringEvery&) = delete;

  std::size_t Forked() const { return workers_.size(); }
  // False when a forked process did not tell within kToldWithin.
  bool AllTold() const { return allTold_; }

 private:
  void Arm() {
    InjectAction(op_, 1, [this] {
      workers_.push_back(ForkedByAnotherThread(-1));
      allTold_ = workers_.back()->Told() && allTold_;
      if (allTold_) Arm();
    });
  }

  FileOp op_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool allTold_ = true;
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
    const int fd = OpenKeptFromForks(opening, NoDeadline(), [&] {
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
// process stopped waiting for it; so it does for every open held up past its
// wait, a first one or one made again, and tells: it never waits on its
// parent for as long as the open takes.
TEST(DescriptorsKeptFromForks, AProcessForkedByAnotherThreadDuringAnOpenWaitsForItsKeepingABoundedWhile) {
  struct Case {
    const char* what;
    int heldUp;  // the first opens, each held up until its forked process has told
  };
  const Case cases[] = {
      {"kept at once", 0},
      {"the first open held up, the one made again kept", 1},
      {"three opens in a row held up", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDirectory dir;
    const std::string path = dir.File("turn");
    std::vector<std::unique_ptr<Worker>> workers;
    int opens = 0;
    ForkSafeOpening opening;
    const int fd = OpenKeptFromForks(opening, NoDeadline(), [&] {
      const int opened = OpenToLock(path);
      workers.push_back(ForkedByAnotherThread(opened));
      if (++opens <= c.heldUp) {
        EXPECT_TRUE(workers.back()->Told()) << "open " << opens;
      }
      return opened;
    });
    ASSERT_GE(fd, 0);
    EXPECT_EQ(opens, c.heldUp + 1);
    EXPECT_FALSE(opening.GivenUp());
    for (const std::unique_ptr<Worker>& worker : workers) {
      ASSERT_TRUE(worker->Forked());
      EXPECT_TRUE(worker->Told());
    }
    EXPECT_TRUE(LockEndsWithItsHolder(path, fd));
  }
}

// A host that forks during every open, each held up past the forked
// process's wait, as on a slow share: an open given up at or past the
// caller's deadline is not made again.
TEST(DescriptorsKeptFromForks, AnOpenThatForkedProcessesKeepGivingUpEndsAtItsDeadline) {
  test::TempDirectory dir;
  const std::string path = dir.File("turn");
  std::vector<std::unique_ptr<Worker>> workers;
  ForkSafeOpening opening;
  const int fd = OpenKeptFromForks(opening, Clock::now(), [&] {
    const int opened = OpenToLock(path);
    workers.push_back(ForkedByAnotherThread(opened));
    EXPECT_TRUE(workers.back()->Told());
    return opened;
  });
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_TRUE(opening.GivenUp());
  EXPECT_EQ(workers.size(), 1u);
  // Nothing of it holds the file: a lock through another open is had.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

// A process forked during an open made again, whose parent is killed while
// the open is still held up, stops waiting for it and goes on.
TEST(DescriptorsKeptFromForks, AProcessForkedDuringAnOpenGoesOnOnceItsParentIsKilled) {
  test::TempDirectory dir;
  const std::string path = dir.File("turn");
  int told[2];
  int forked[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(forked, O_CLOEXEC), 0);
  const pid_t host = ::fork();
  if (host == 0) {
    // The host: its first open held up until its forked process has told,
    // the one made again until the host is killed.
    int opens = 0;
    ForkSafeOpening opening;
    OpenKeptFromForks(opening, NoDeadline(), [&] {
      const int opened = OpenToLock(path);
      if (++opens == 1) {
        if (!ForkedByAnotherThread(opened)->Told()) ::_exit(1);
        return opened;
      }
      pid_t worker = -1;
      std::thread([&] {
        worker = ::fork();
        if (worker == 0) {
          const char done = 1;
          if (::write(told[1], &done, 1) != 1) ::_exit(1);
          for (;;) ::pause();
        }
      }).join();
      if (::write(forked[1], &worker, sizeof worker) != sizeof worker) ::_exit(1);
      for (;;) ::pause();
      return opened;
    });
    ::_exit(1);
  }
  ASSERT_GT(host, 0);
  ::close(told[1]);
  ::close(forked[1]);
  pid_t worker = -1;
  const bool forkedOne = ::read(forked[0], &worker, sizeof worker) == sizeof worker && worker > 0;
  ::kill(host, SIGKILL);
  ::waitpid(host, nullptr, 0);
  ASSERT_TRUE(forkedOne);
  char done = 0;
  EXPECT_TRUE(ByteWithin(told[0], kToldWithin, &done)) << "the forked process waits on its killed parent";
  ::kill(worker, SIGKILL);
  ::close(told[0]);
  ::close(forked[0]);
}

// A turn whose every open a host's fork holds up (a slow share, a host that
// starts helpers all the while) ends within its bound and a few opens,
// refused; what it leaves at the name holds nobody's turn, so the next one
// is had.
TEST(DescriptorsKeptFromForks, ATurnWhoseOpensForksKeepGivingUpIsRefusedAndTheNextIsHad) {
  test::TempDirectory dir;
  const Folder folder = Folder::Open(dir.path().string());
  std::optional<LockedFile> refused;
  {
    ForksDuringEvery forks(FileOp::Create);
    refused = LockedFile::Take(folder, "clip.sidecar.new", 0644, std::chrono::milliseconds(200));
    EXPECT_TRUE(forks.AllTold()) << "a forked process waits on its parent's open";
    EXPECT_GE(forks.Forked(), 2u);
  }
  EXPECT_FALSE(refused.has_value());
  const std::optional<LockedFile> next =
      LockedFile::Take(folder, "clip.sidecar.new", 0644, std::chrono::milliseconds(0));
  EXPECT_TRUE(next.has_value());
}

// The same for a lock file, as the registry opens its own: the open ends
// at its deadline, timed out, and nothing is left holding the file.
TEST(DescriptorsKeptFromForks, ALockFileWhoseOpensForksKeepGivingUpTimesOutAtItsDeadline) {
  test::TempDirectory dir;
  const std::string path = dir.File("registry.lock");
  std::error_code error;
  {
    ForksDuringEvery forks(FileOp::Open);
    try {
      File::OpenOrCreateToLock(path, 0644, Clock::now() + std::chrono::milliseconds(200));
    } catch (const std::system_error& thrown) {
      error = thrown.code();
    }
    EXPECT_TRUE(forks.AllTold()) << "a forked process waits on its parent's open";
  }
  EXPECT_EQ(error, std::errc::timed_out);
  File next = File::OpenOrCreateToLock(path, 0644, Clock::now());
  EXPECT_TRUE(next.LockExclusiveWithin(std::chrono::milliseconds(0)));
}

// A process forked without the calls around forks (_Fork) has copies of its
// parent's descriptors, and what it keeps and lets go of is its own: when it
// lets go of a number its parent keeps (as a file it destroys at its exit
// does), the parent's next forked process still holds nothing at it.
TEST(DescriptorsKeptFromForks, AProcessForkedWithoutTheCallsAroundForksLeavesItsParentsDescriptorsKept) {
  test::TempDirectory dir;
  const std::string path = dir.File("turn");
  ForkSafeOpening opening;
  const int fd = OpenKeptFromForks(opening, NoDeadline(), [&] { return OpenToLock(path); });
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
