#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/descriptors_kept_from_forks.h"
#include "platform/failure_injection.h"
#include "platform/folder.h"
#include "platform/owned_descriptor.h"

namespace kestrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often something found at the name is looked at again.
constexpr std::chrono::microseconds kRetryInterval{200};
// Once the bound has passed, a name that something keeps taking is tried
// only a few more times: each try is bounded, and so is the whole wait.
constexpr int kTriesPastTheBound = 4;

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


// One gone meanwhile is gone.
void RemoveName(const Folder& folder, const std::string& name) {
  try {
    folder.Remove(name);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::no_such_file_or_directory) throw;
  }
}

// A save of an older build locks the whole folder while its file is at the
// name, and nothing else; the same lock is taken here, never waited for, to
// see that nothing found at the name is such a save's file. A folder this
// process may not read cannot be locked, and shows nothing; so does one on a
// file system that refuses the lock (NFS and SMB clients lock exclusively
// only what is open for writing, which a folder never is).
class FolderLock {
 public:
  FolderLock(int folder, Clock::time_point deadline) : fd_(Open(folder, deadline)) {}
  ~FolderLock() {
    if (held_) LockUnderInjectedRule(fd_.Get(), LOCK_UN);
    if (fd_.Get() >= 0) ShareWithForks(fd_.Get());
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False while another holds the folder.
  bool TryTake() {
    if (!held_ && fd_.Get() >= 0) {
      held_ = LockUnderInjectedRule(fd_.Get(), LOCK_EX | LOCK_NB) == 0;
      if (!held_ && errno != EWOULDBLOCK && errno != EINTR) {
        ShareWithForks(fd_.Get());
        fd_ = OwnedDescriptor();
      }
    }
    return held_ || fd_.Get() < 0;
  }

 private:
  // Kept from forks, as a lock on the folder kept by a forked process would
  // hold up every taker that finds a file at the name.
  static int Open(int folder, Clock::time_point deadline) {
    ForkSafeOpening opening;
    return OpenKeptFromForks(opening, deadline,
                             [&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  }

  OwnedDescriptor fd_;
  bool held_ = false;
};

// Removes `seen`, found at the name and held by no taker that can be seen,
// once nobody holds the folder, or at `deadline`; a file that leaves the
// name meanwhile was a live save's. A regular file that this process may not
// open (`unopened`) cannot be locked, so a taker may hold it: it is watched
// until `deadline`, as a taker's leaves the name once its holder is done.
void RemoveOnceLeft(const Folder& folder, const std::string& name, const struct stat& seen, bool unopened,
                    Clock::time_point deadline) {
  FolderLock lock(folder.Descriptor(), deadline);
  for (;;) {
    const bool left = Clock::now() >= deadline || (!unopened && lock.TryTake());
    struct stat now {};
    if (!LookAtName(folder.Descriptor(), name, &now) || !SameFile(now, seen)) return;
    if (left) break;
    std::this_thread::sleep_for(kRetryInterval);
  }
  RemoveName(folder, name);
}

}  // namespace

std::optional<LockedFile> LockedFile::Take(const Folder& folder, const std::string& name, unsigned mode,
                                           std::chrono::milliseconds bound) {
  const int at = folder.Descriptor();
  const auto deadline = Clock::now() + bound;
  // Every descriptor that may be locked here is kept from forks from its
  // open on, so that no process forked meanwhile keeps the turn.
  ForkSafeOpening opening;
  for (int late = 0;;) {
    if (Clock::now() >= deadline && ++late > kTriesPastTheBound) return std::nullopt;
    // One given up for a forked process is left unlocked at the name, and
    // found there, when made again, as one nobody holds.
    int fd = OpenKeptFromForks(opening, deadline, [&] {
      CheckInjectedFailure(FileOp::Create);
      return ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    });
    // Forks kept giving it up until the bound: tried again as one found
    // late, a few times at most.
    if (fd < 0 && opening.GivenUp()) continue;
    if (fd >= 0) {
      File made = File::Kept(fd);
      // A taker that found the file between the creation and the lock took
      // it for a leftover and removed it: the name is then another's.
      if (!made.LockExclusiveUntil(deadline)) return std::nullopt;
      if (NamesFileAt(at, name, made)) return LockedFile(std::move(made), name);
      continue;
    }
    if (errno != EEXIST) ThrowErrno("create");

    struct stat there {};
    if (!LookAtName(at, name, &there)) continue;
    if (S_ISDIR(there.st_mode)) ThrowNotRegular();
    // A taker's file is a regular one. Nothing else is opened (a device may
    // act on an open, and a link is never followed): it is no taker's.
    if (!S_ISREG(there.st_mode)) {
      RemoveOnceLeft(folder, name, there, false, deadline);
      continue;
    }
    // Opened only to be locked, never read or written, so that the open
    // neither waits nor acts: a lease another program holds fails it at
    // once, no link is followed and no terminal taken.
    fd = OpenKeptFromForks(opening, deadline, [&] {
      return File::OpenToLock(at, name.c_str(), O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    });
    if (fd < 0 && opening.GivenUp()) continue;
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;
      if (errno != EACCES) ThrowErrno("open");
      RemoveOnceLeft(folder, name, there, true, deadline);
      continue;
    }
    File found = File::Kept(fd);
    if (::fstat(fd, &there) != 0) ThrowErrno("fstat");
    if (!S_ISREG(there.st_mode)) continue;
    bool locked = false;
    try {
      locked = found.LockExclusiveUntil(deadline);
    } catch (const std::system_error&) {
      // Another user's file that this process may only read, on a file
      // system that locks only what is open for writing: its lock cannot be
      // tested, as that of one this process may not open.
      if (!found.OpenForReadingOnly()) throw;
      RemoveOnceLeft(folder, name, there, true, deadline);
      continue;
    }
    if (!locked) return std::nullopt;
    // Locked: its holder is gone, and while the lock is ours no taker has it.
    RemoveOnceLeft(folder, name, there, false, deadline);
  }
}

bool LockedFile::HoldsItsName(const Folder& folder) const {
  return NamesFileAt(folder.Descriptor(), name_, file_);
}

}  // namespace kestrix::platform
