#pragma once
// Files as the library needs them: shared reading of existing files, exclusive
// creation of new ones, positioned transfers that always move every byte, and
// the few directory operations a safe replace needs. Paths are UTF-8 byte
// strings. Every failure throws std::system_error carrying errno.
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

namespace kestrix::platform {

// Errors of our own category, where errno says nothing: a read that meets the
// end of the file before the asked bytes, and a name that holds something
// other than a regular file (a folder, a pipe, a socket, a device).
enum class FileError { EndOfFile = 1, NotRegularFile = 2 };
const std::error_category& FileErrorCategory();

// The permission bits a file that had none before is made with; the
// process's creation mask takes away what it says, as for any new file.
constexpr unsigned kNewFileMode = 0666;

class File {
 public:
  File() = default;
  ~File();  // closes, ignoring errors; call Close() to see them
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing regular file for reading; other readers and writers may
  // share it. The open never blocks, whatever the name holds: anything but a
  // regular file throws FileError::NotRegularFile. Short of descriptors or
  // memory (IsShortOfResources) it fails so only when a regular file is at
  // the name, and as it would with them to spare otherwise.
  static File OpenRead(const std::string& path);
  // OpenRead of `name` seen from the open folder `folder`.
  static File OpenReadAt(int folder, const std::string& name);
  // Opens an existing regular file for reading and writing, as OpenRead.
  static File OpenReadWrite(const std::string& path);
  // Opens the regular file at `path` for writing, creating it (with `mode`)
  // when it is missing; as OpenRead, anything else at the name is refused.
  static File OpenOrCreate(const std::string& path, unsigned mode);
  // The same to take its lock: for reading and writing where the process
  // may, as NFS and SMB clients lock a file exclusively only through a
  // descriptor open for writing, and for reading only where it may not (a
  // lock another user made readable to all), which is all that waiting for
  // it needs elsewhere. No process forked from its open on gets a copy; an
  // open that forked processes keep giving up is made again until
  // `deadline`, and then throws std::errc::timed_out.
  static File OpenOrCreateToLock(const std::string& path, unsigned mode, std::chrono::steady_clock::time_point deadline);
  // Creates a new file for reading and writing, with `mode` less the
  // process's file creation mask; fails (EEXIST) when it exists.
  static File CreateExclusive(const std::string& path, unsigned mode = kNewFileMode);
  static File CreateExclusiveAt(int folder, const std::string& name, unsigned mode = kNewFileMode);

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  uint64_t Size() const;
  // The file's permission bits (rwx for user, group and others, with the
  // set-id and sticky bits).
  unsigned PermissionBits() const;

  // Takes the advisory lock (flock) that excludes every other holder of it,
  // in this process (through another open of the file) or another: tried
  // again every fraction of a millisecond while another holder keeps it, so
  // that a waiter finds it free between two turns of a writer that works back
  // to back, for at most `bound`. False when it stays taken that long; throws
  // when it cannot be taken, as where the file system refuses it for a
  // descriptor open for reading only. No process forked from the first try
  // on gets a copy of the descriptor (KeepFromForks), so that none keeps the
  // lock once this one is gone; closing or destroying the file lets go of the
  // lock before the descriptor.
  bool LockExclusiveWithin(std::chrono::milliseconds bound);
  // The same, until `deadline`.
  bool LockExclusiveUntil(std::chrono::steady_clock::time_point deadline);

  // Reads exactly size bytes at offset; a short file throws FileError::EndOfFile.
  void ReadExactAt(void* dst, size_t size, uint64_t offset) const;
  // Reads up to size bytes at offset, stopping only at the end of the file.
  // Returns the bytes read.
  size_t ReadAt(void* dst, size_t size, uint64_t offset) const;
  // Gathered form of ReadExactAt: fills every buffer in order from offset.
  void ReadExactAtGathered(std::span<const iovec> buffers, uint64_t offset) const;

  // Writes every byte at offset (partial transfers and EINTR are retried).
  void WriteAt(const void* src, size_t size, uint64_t offset);
  void WriteAtGathered(std::span<const iovec> buffers, uint64_t offset);

  void Truncate(uint64_t size);
  // Gives the file exactly these permission bits (no creation mask applies).
  void SetPermissions(unsigned mode);
  // Flushes the file's data and metadata to the device.
  void Sync();
  // Closes and reports the close error, if any. Closing a closed file is a no-op.
  void Close();

  // The file system's preferred transfer size for this file, used as its
  // sector size: st_blksize rounded down to a power of two and clamped to
  // 512..65536, or 4096 when the file system gives nothing useful.
  uint32_t SectorSize() const;

 private:
  friend class NewFile;
  friend class LockedFile;
  explicit File(int fd) : fd_(fd) {}
  // A file of a descriptor kept from forks (KeepFromForks) since its open.
  static File Kept(int fd);
  // openat of `name` in `folder` with `flags`, which name no access mode, to
  // take the file's lock: as OpenOrCreateToLock, for reading and writing or
  // else for reading only. -1 with errno when neither is had.
  static int OpenToLock(int folder, const char* name, int flags, unsigned mode);
  bool OpenForReadingOnly() const;
  // Before the descriptor is closed: lets go of the lock, then of keeping it
  // from forks.
  void Unlock() noexcept;
  int fd_ = -1;
  bool locked_ = false;
  bool keptFromForks_ = false;
};

// Whether a failure says that no file has, or can have, the name (ENOENT,
// ENOTDIR, ENAMETOOLONG).
bool NamesNoFile(const std::error_code& error) noexcept;
// Whether a failure says that the process or the system is short of
// descriptors or memory (EMFILE, ENFILE, ENOMEM): nothing about the name.
bool IsShortOfResources(const std::error_code& error) noexcept;

// Whether a FileError::NotRegularFile.
bool IsNotRegularFile(const std::system_error& error) noexcept;

bool Exists(const std::string& path);
// Whether `name` in the open folder `folder` (AT_FDCWD: the working folder)
// itself, a link not followed, names the very file `file` has open: another
// program may have put its own file there meanwhile. False when nothing is
// at the name; throws when either cannot be looked at.
bool NamesFileAt(int folder, const std::string& name, const File& file);
// What a name holds, looked at through symbolic links.
struct NameContent {
  enum Kind { Nothing, RegularFile, Other } kind = Nothing;
  unsigned permissions = 0;  // of a regular file: its mode's low 12 bits
};
// Renames, atomically replacing the target when it exists.
void RenameReplace(const std::string& from, const std::string& to);
// Removes a file; ENOENT is an error too, callers that don't mind check Exists.
void Remove(const std::string& path);
// Flushes a folder's entries (renames, creations) to the device.
void SyncDirectory(const std::string& path);
// The same for the folder at `path` seen from the open folder `folder`.
void SyncDirectoryAt(int folder, const std::string& path);
// The folder part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);
// A relative path made absolute against the working folder of this moment;
// an absolute path, or any path while the working folder has no name (it
// was removed), as it is.
std::string AgainstWorkingFolder(const std::string& path);

}  // namespace kestrix::platform
