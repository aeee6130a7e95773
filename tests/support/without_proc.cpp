#include "support/without_proc.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/own_mounts.h"

namespace kestrix::test {
namespace {

// The child's exit codes that say it could not hide /proc.
constexpr int kNoNamespace = 120, kNoPrivateMounts = 121, kProcStays = 122;

int HideProcThenRun(const std::function<int()>& call) {
  if (!OwnMountNamespace()) return kNoNamespace;
  if (!MakeMountsPrivate()) return kNoPrivateMounts;
  if (::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0) return kProcStays;
  if (::access("/proc/self", F_OK) == 0) return kProcStays;
  return call();
}

}  // namespace

WithoutProcOutcome RunWithoutProc(const std::function<int()>& call) {
  WithoutProcOutcome outcome;
  const pid_t child = ::fork();
  if (child < 0) {
    outcome.refusal = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  if (child == 0) {
    ::alarm(60);  // a call that hangs ends the child, not the test run
    ::_exit(HideProcThenRun(call));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  switch (code) {
    case kNoNamespace: outcome.refusal = "no mount namespace of its own"; return outcome;
    case kNoPrivateMounts: outcome.refusal = "its mounts cannot be made private"; return outcome;
    case kProcStays: outcome.refusal = "/proc cannot be covered"; return outcome;
    default: outcome.ran = true; outcome.code = code; return outcome;
  }
}

}  // namespace kestrix::test
