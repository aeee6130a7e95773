#include "support/without_proc.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kestrix::test {
namespace {

// The child's exit codes that say it could not hide /proc.
constexpr int kNoNamespace = 120, kNoPrivateMounts = 121, kProcStays = 122;

bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A mount namespace of its own, inside a user namespace where the process
// lacks the right to make one alone; the user keeps its ids in there.
bool OwnMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return WriteFile("/proc/self/setgroups", "deny") && WriteFile("/proc/self/gid_map", gid + " " + gid + " 1") &&
         WriteFile("/proc/self/uid_map", uid + " " + uid + " 1");
}

int HideProcThenRun(const std::function<int()>& call) {
  if (!OwnMountNamespace()) return kNoNamespace;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoPrivateMounts;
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
