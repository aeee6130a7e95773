/*
 * Gives the calling process its own mount namespace, through a user namespace if need be, and cuts
 * mount propagation as a separate step.
 */
#include "support/own_mounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace kestrix::test {
namespace {

bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

}  // namespace

bool OwnMountNamespace(bool needsRealRoot) {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  if (needsRealRoot) return false;
  // Read before the unshare, because inside the new user namespace the ids stay unmapped until the
  // maps are written.
  const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // The kernel takes an unprivileged gid_map only after setgroups is denied, so this order
  // matters.
  return WriteFile("/proc/self/setgroups", "deny") && WriteFile("/proc/self/gid_map", gid + " " + gid + " 1") &&
         WriteFile("/proc/self/uid_map", uid + " " + uid + " 1");
}

bool MakeMountsPrivate() { return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; }

}  // namespace kestrix::test
