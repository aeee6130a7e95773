#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/failure_injection.h"
#include "platform/folder.h"

namespace kestrix::platform {
namespace {

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

[[noreturn]] void ThrowNotRegular() {
  throw std::system_error(static_cast<int>(FileError::NotRegularFile), FileErrorCategory(), "create");
}

// Whether `fd`, locked, is the file the name holds now.
bool HoldsTheName(int folder, const std::string& name, int fd) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0) ThrowErrno("fstat");
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno("stat");
  }
  if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return false;
  if (!S_ISREG(held.st_mode)) ThrowNotRegular();
  return true;
}

}  // namespace

std::optional<LockedFile> LockedFile::Take(const Folder& folder, const std::string& name, unsigned mode,
                                           std::chrono::milliseconds bound) {
  const int at = folder.Descriptor();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const auto left = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now >= deadline ? std::chrono::milliseconds(0)
                           : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
  };
  for (;;) {
    CheckInjectedFailure(FileOp::Create);
    int fd = ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // A taker that found the file between the creation and the lock took
      // it for a leftover and removed it: the name is then another's.
      File made(fd);
      if (!LockDescriptorWithin(fd, left())) return std::nullopt;
      if (HoldsTheName(at, name, fd)) return LockedFile(std::move(made));
      continue;
    }
    if (errno != EEXIST) ThrowErrno("create");

    // Nothing but a regular file is opened: a device may act on an open.
    struct stat there {};
    if (::fstatat(at, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode)) ThrowNotRegular();
    fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      ThrowErrno("open");
    }
    const File found(fd);
    if (!LockDescriptorWithin(fd, left())) return std::nullopt;
    // Locked and still at the name: its holder is gone. The lock is ours,
    // so removing the name takes nothing from a holder.
    if (HoldsTheName(at, name, fd)) folder.Remove(name);
  }
}

}  // namespace kestrix::platform
