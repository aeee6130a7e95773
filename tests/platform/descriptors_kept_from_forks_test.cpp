// A lock taken through a descriptor kept from forks ends with its holder's
// descriptors, whatever process was forked meanwhile and lives on: one
// forked once the descriptor was kept, one forked while it was opened, and
// one forked at the descriptor limit.
#include "platform/descriptors_kept_from_forks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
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
    char open = 0;
    descriptorOpen_ = pid_ > 0 && ::read(told[0], &open, 1) == 1 && open == 1;
    ::close(told[0]);
  }
  ~Worker() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  bool Forked() const { return pid_ > 0; }
  bool DescriptorOpen() const { return descriptorOpen_; }

 private:
  pid_t pid_ = -1;
  bool descriptorOpen_ = false;
};

TEST(DescriptorsKeptFromForks, ALockEndsWithItsHoldersDescriptorWhileAProcessForkedMeanwhileLives) {
  struct Case {
    const char* what;
    bool forkInTheOpen;  // else once the descriptor is kept
    bool atTheLimit;
  };
  const Case cases[] = {
      {"forked once it was kept", false, false},
      {"forked while it was opened", true, false},
      {"forked at the descriptor limit", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDirectory dir;
    const std::string path = dir.File("turn");
    std::optional<Worker> worker;
    ForkSafeOpening opening;
    const int fd = OpenKeptFromForks(opening, [&] {
      const int opened = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      if (c.forkInTheOpen && !worker) worker.emplace(opened, false);
      return opened;
    });
    ASSERT_GE(fd, 0);
    if (!worker) worker.emplace(fd, c.atTheLimit);
    ASSERT_TRUE(worker->Forked());
    EXPECT_TRUE(worker->DescriptorOpen());
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // The holder's end: its descriptor goes, unlocked by nobody.
    ShareWithForks(fd);
    ::close(fd);
    const int next = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(next, 0);
    EXPECT_EQ(::flock(next, LOCK_EX | LOCK_NB), 0);
    ::close(next);
  }
}

}  // namespace
}  // namespace kestrix::platform
