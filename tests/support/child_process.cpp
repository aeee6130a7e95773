#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrix::test {

ChildRun RunInChild(const std::function<int()>& call) {
  ChildRun run;
  const pid_t child = ::fork();
  if (child < 0) {
    run.error = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (child == 0) {
    ::alarm(60);  // a call that hangs ends the child, not the test run
    ::_exit(call());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.forked = true;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kestrix::test
