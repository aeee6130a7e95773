#pragma once
// Failure injection for tests: make the Nth call of a file operation fail with
// a chosen errno, once or from then on (the latter models a process that died
// at that point: nothing after it reaches the disk). Counting is process-wide;
// tests that arm it must not run file operations on other threads meanwhile.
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

}  // namespace kestrix::platform
