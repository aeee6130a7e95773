#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/failure_injection.h"
#include "platform/folder.h"

namespace kestrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a file that cannot be opened is looked at again.
constexpr std::chrono::microseconds kRetryInterval{200};

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

[[noreturn]] void ThrowNotRegular() {
  throw std::system_error(static_cast<int>(FileError::NotRegularFile), FileErrorCategory(), "create");
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What the name holds itself (a link is not followed); false when nothing.
bool LookAtName(int folder, const std::string& name, struct stat* named) {
  if (::fstatat(folder, name.c_str(), named, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowErrno("stat");
}

bool IsRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ThrowErrno("fstat");
  return S_ISREG(st.st_mode);
}

// Whether `fd`, locked, is the file the name holds now.
bool HoldsTheName(int folder, const std::string& name, int fd) {
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0) ThrowErrno("fstat");
  if (!LookAtName(folder, name, &named) || !SameFile(held, named)) return false;
  if (!S_ISREG(held.st_mode)) ThrowNotRegular();
  return true;
}

// One gone meanwhile is gone.
void RemoveName(const Folder& folder, const std::string& name) {
  try {
    folder.Remove(name);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::no_such_file_or_directory) throw;
  }
}

// A regular file that this process may not open cannot be locked: it is
// watched until `deadline`. A taker's file leaves the name when its holder
// is done; one still there then is a leftover (of another user, say).
void RemoveWhenItStays(const Folder& folder, const std::string& name, const struct stat& seen,
                       Clock::time_point deadline) {
  for (;;) {
    struct stat now {};
    if (!LookAtName(folder.Descriptor(), name, &now) || !SameFile(now, seen)) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kRetryInterval);
  }
  RemoveName(folder, name);
}

}  // namespace

std::optional<LockedFile> LockedFile::Take(const Folder& folder, const std::string& name, unsigned mode,
                                           std::chrono::milliseconds bound) {
  const int at = folder.Descriptor();
  const auto deadline = Clock::now() + bound;
  const auto left = [&] {
    const auto now = Clock::now();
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
      if (!made.LockExclusiveWithin(left())) return std::nullopt;
      if (HoldsTheName(at, name, fd)) return LockedFile(std::move(made), name);
      continue;
    }
    if (errno != EEXIST) ThrowErrno("create");

    struct stat there {};
    if (!LookAtName(at, name, &there)) continue;
    if (S_ISDIR(there.st_mode)) ThrowNotRegular();
    // A taker's file is a regular one. Nothing else is opened (a device may
    // act on an open, and a link is never followed): it is no taker's.
    if (!S_ISREG(there.st_mode)) {
      RemoveName(folder, name);
      continue;
    }
    fd = ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;
      if (errno != EACCES) ThrowErrno("open");
      RemoveWhenItStays(folder, name, there, deadline);
      continue;
    }
    File found(fd);
    if (!IsRegular(fd)) continue;
    if (!found.LockExclusiveWithin(left())) return std::nullopt;
    // Locked and still at the name: its holder is gone. The lock is ours,
    // so removing the name takes nothing from a holder.
    if (HoldsTheName(at, name, fd)) RemoveName(folder, name);
  }
}

bool LockedFile::HoldsItsName(const Folder& folder) const {
  return HoldsTheName(folder.Descriptor(), name_, file_.Descriptor());
}

}  // namespace kestrix::platform
