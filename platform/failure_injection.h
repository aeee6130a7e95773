#pragma once
// Failure injection for tests: make the Nth call of a file operation fail with
// a chosen errno, once or from then on (the latter models a process that died
// at that point: nothing after it reaches the disk). Counting is process-wide;
// tests that arm it must not run file operations on other threads meanwhile.
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdint>
#include <functional>

namespace kestrix::platform {

enum class FileOp : uint8_t {
  Open,       // OpenRead / OpenReadWrite / OpenOrCreate, Folder::Open, taking a FolderLock
  Create,     // CreateExclusive, each file NewFile::Create tries to make
  Read,       // every read call, counted per ReadAt/ReadExactAt/gathered call
  Write,      // every write call
  Truncate,
  Sync,       // File::Sync, SyncDirectory and Folder::Sync
  Close,
  Rename,     // RenameReplace, Folder::Rename, naming a NewFile of a private name
  Link,       // Link, Folder::Link, naming an unnamed NewFile
  Remove,     // Remove, Folder::Remove, the private name of a NewFile given up
  Permissions,  // File::SetPermissions
  Any,        // counts and fails every operation above
};

enum class InjectMode : uint8_t {
  Once,        // only the Nth call fails
  FromThenOn,  // the Nth call and every later call of that kind fail
};

// Arms the seam: counting starts at zero now; call `nth` (1-based) fails with `error`.
void InjectFailure(FileOp op, uint32_t nth, int error, InjectMode mode = InjectMode::Once);
// Arms the seam to run `action` once, inside call `nth` of `op` and before
// that call does its work, which then goes ahead; counting starts at zero now.
void InjectAction(FileOp op, uint32_t nth, std::function<void()> action);
void ClearInjectedFailures();
// How many calls of `op` ran since the seam was last armed or cleared.
uint32_t InjectedOpCount(FileOp op);

// Used by the file layer: throws std::system_error when the seam says this call fails.
void CheckInjectedFailure(FileOp op);

// Arms on construction, clears on destruction.
class ScopedFailure {
 public:
  ScopedFailure(FileOp op, uint32_t nth, int error, InjectMode mode = InjectMode::Once) {
    InjectFailure(op, nth, error, mode);
  }
  ~ScopedFailure() { ClearInjectedFailures(); }
  ScopedFailure(const ScopedFailure&) = delete;
  ScopedFailure& operator=(const ScopedFailure&) = delete;
};

// How flock answers. NFS and SMB clients emulate it with byte-range locks, so
// that an exclusive lock needs a descriptor open for writing; a test may give
// every file system that rule.
enum class LockRule : uint8_t {
  AsTheFileSystem,
  ExclusiveNeedsWriting,
};
void InjectLockRule(LockRule rule);

// Used by the file layer in place of flock(2): answers as flock does under
// the rule in force.
int LockUnderInjectedRule(int fd, int operation);

// Whether ExclusiveNeedsWriting refuses `operation` on `fd`, with EBADF as
// such a client does; shared with the test library that gives flock that
// rule in a whole process.
inline bool RefusedWhereLocksNeedWriting(int fd, int operation) noexcept {
  if ((operation & LOCK_EX) == 0) return false;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || (status & O_ACCMODE) != O_RDONLY) return false;
  errno = EBADF;
  return true;
}

// Gives the rule on construction, takes it back on destruction.
class ScopedLockRule {
 public:
  explicit ScopedLockRule(LockRule rule) { InjectLockRule(rule); }
  ~ScopedLockRule() { InjectLockRule(LockRule::AsTheFileSystem); }
  ScopedLockRule(const ScopedLockRule&) = delete;
  ScopedLockRule& operator=(const ScopedLockRule&) = delete;
};

}  // namespace kestrix::platform
