#include "support/forker_killed_in_its_turn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace kestrix::test {

ForkerKilledInItsTurn::ForkerKilledInItsTurn(platform::FileOp op, std::uint32_t nth,
                                             const std::function<void()>& work) {
  // Once its forker is gone the worker is the test's child, so that the test
  // can end it and reap it.
  ::prctl(PR_GET_CHILD_SUBREAPER, &wasSubreaper_);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return;
  if (::pipe2(life_, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  const pid_t forker = ::fork();
  if (forker == 0) {
    ::close(ready[0]);
    ::close(life_[1]);
    // Both wait until the test process's end of `life_` closes, so that
    // neither outlives the test process, however it ends.
    const auto waitForTheTest = [this] {
      char byte;
      for (;;) {
        if (::read(life_[0], &byte, 1) == 0) ::_exit(0);
      }
    };
    platform::InjectAction(op, nth, [&] {
      // The worker tells of itself once its fork has returned, that is once
      // what a fork does in the forked process is done.
      const pid_t worker = ::fork();
      if (worker == 0) {
        const pid_t self = ::getpid();
        if (::write(ready[1], &self, sizeof self) != sizeof self) ::_exit(1);
        waitForTheTest();
      }
      if (worker < 0) ::_exit(1);
      waitForTheTest();
    });
    work();
    ::_exit(1);  // the work never came to that call
  }
  ::close(ready[1]);
  ::close(life_[0]);
  life_[0] = -1;
  pid_t worker = -1;
  pollfd answer{ready[0], POLLIN, 0};
  if (forker > 0 && ::poll(&answer, 1, 30000) == 1 && ::read(ready[0], &worker, sizeof worker) == sizeof worker) {
    worker_ = worker;
  }
  ::close(ready[0]);
  if (forker > 0) {
    ::kill(forker, SIGKILL);
    int status = 0;
    if (::waitpid(forker, &status, 0) == forker) forkerStatus_ = status;
  }
}

ForkerKilledInItsTurn::~ForkerKilledInItsTurn() {
  if (worker_ > 0) {
    ::kill(worker_, SIGKILL);
    ::waitpid(worker_, nullptr, 0);
  }
  if (life_[1] >= 0) ::close(life_[1]);
  ::prctl(PR_SET_CHILD_SUBREAPER, wasSubreaper_);
}

bool ForkerKilledInItsTurn::WorkerAlive() const {
  siginfo_t info{};
  return worker_ > 0 && ::waitid(P_PID, static_cast<id_t>(worker_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

}  // namespace kestrix::test
