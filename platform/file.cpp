/*
 * Wraps POSIX descriptors in a move-only owner and turns failed system calls into exceptions that
 * carry errno or a code of this layer's own category. Opens that may meet an existing file go
 * through a shared check that keeps only regular files. Transfers name their offset, so calls on
 * one File do not depend on a shared file position. A descriptor is kept from forks before it is
 * locked, and both are undone before it is closed. Many operations ask the failure seam first, so
 * a test can stop them before they touch the disk.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/descriptors_kept_from_forks.h"
#include "platform/failure_injection.h"
#include "platform/process_object.h"

namespace kestrix::platform {
namespace {

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class FileErrorCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "kestrix.file"; }
  std::string message(int code) const override {
    switch (static_cast<FileError>(code)) {
      case FileError::EndOfFile: return "unexpected end of file";
      case FileError::NotRegularFile: return "not a regular file";
    }
    return "file error";
  }
};

[[noreturn]] void ThrowEndOfFile() {
  throw std::system_error(static_cast<int>(FileError::EndOfFile), FileErrorCategory(), "read past end of file");
}

// At most IOV_MAX buffers per call; the loops below advance through the list.
constexpr size_t kMaxIov = 1024;

// Drops `done` bytes from the front of the buffer list.
void Advance(std::vector<iovec>& list, size_t& first, size_t done) {
  // With buffers of 4 and 8 bytes and 6 done, the first is passed and the second then starts 2
  // bytes in with 6 left.
  while (done > 0 && first < list.size()) {
    iovec& v = list[first];
    if (done >= v.iov_len) {
      done -= v.iov_len;
      ++first;
    } else {
      v.iov_base = static_cast<char*>(v.iov_base) + done;
      v.iov_len -= done;
      done = 0;
    }
  }
  while (first < list.size() && list[first].iov_len == 0) ++first;
}

// Moves every byte of the buffers at offset with preadv or pwritev, retrying
// EINTR and partial transfers; `noProgress` throws when a call moves nothing.
template <typename Syscall, typename NoProgress>
void TransferAll(int fd, std::span<const iovec> buffers, uint64_t offset, Syscall syscall, const char* what,
                 NoProgress noProgress) {
  std::vector<iovec> list(buffers.begin(), buffers.end());
  size_t first = 0;
  // Passes leading empty buffers. A call given nothing but empty buffers would move 0 bytes and be
  // mistaken for one that makes no progress.
  Advance(list, first, 0);
  uint64_t position = offset;
  while (first < list.size()) {
    const int count = static_cast<int>(std::min(list.size() - first, kMaxIov));
    const ssize_t n = syscall(fd, list.data() + first, count, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(what);
    }
    // This has to throw: if it returned, the loop would make the same call again without end.
    if (n == 0) noProgress();
    position += static_cast<uint64_t>(n);
    Advance(list, first, static_cast<size_t>(n));
  }
}

// Opens without blocking: a pipe would wait for a writer, a device might
// never answer.
constexpr int kOpenWithoutWaiting = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Keeps the descriptor of such an open only when it is a regular file, judged
// on the descriptor itself, so that nothing put at the name meanwhile is
// taken for it.
int KeptIfRegular(int fd) {
  if (fd < 0) ThrowErrno("open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Kept aside because close may overwrite errno before ThrowErrno reads it.
    const int error = errno;
    ::close(fd);
    errno = error;
    ThrowErrno("fstat");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::system_error(static_cast<int>(FileError::NotRegularFile), FileErrorCategory(), "open");
  }
  const int status = ::fcntl(fd, F_GETFL);
  // Not blocking was wanted for the open alone. Should the flag not come off, the descriptor is
  // still used.
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

int OpenRegular(int folder, const std::string& path, int flags, unsigned mode) {
  // A failed open is passed on as it is: KeptIfRegular throws from errno before anything else can
  // change it.
  return KeptIfRegular(::openat(folder, path.c_str(), flags | kOpenWithoutWaiting, mode));
}

// What refuses an open for writing that one for reading may still be given:
// the file's bits, a read-only file system, a program running from the file,
// a lease on it that a writer would break.
bool RefusesWriting(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY || error == EWOULDBLOCK;
}

}  // namespace

const std::error_category& FileErrorCategory() {
  // Error categories compare by address, so the codes thrown here and the one IsNotRegularFile
  // builds must all refer to this one object.
  static ProcessObject<const FileErrorCategoryImpl> category;
  return *category;
}

File::~File() {
  // Has to come before the close, as unlocking needs the descriptor still open.
  Unlock();
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1 and both flags false, so its destructor neither unlocks nor closes
// anything.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      locked_(std::exchange(other.locked_, false)),
      keptFromForks_(std::exchange(other.keptFromForks_, false)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test, assigning a file to itself would close the descriptor it is meant to keep.
  if (this != &other) {
    Unlock();
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    locked_ = std::exchange(other.locked_, false);
    keptFromForks_ = std::exchange(other.keptFromForks_, false);
  }
  return *this;
}

File File::Kept(int fd) {
  File file(fd);
  // Makes LockExclusiveUntil skip a second KeepFromForks, and Unlock give the descriptor back to
  // forks.
  file.keptFromForks_ = true;
  return file;
}

// A process forked before the descriptor was kept shares the open file, and
// with it the lock, until it closes its copy: the lock is let go of
// explicitly.
void File::Unlock() noexcept {
  if (locked_) {
    // Each flag is cleared as its step is done, so a second call, as from the destructor after
    // Close(), does nothing.
    locked_ = false;
    LockUnderInjectedRule(fd_, LOCK_UN);
  }
  if (keptFromForks_) {
    keptFromForks_ = false;
    ShareWithForks(fd_);
  }
}

File File::OpenRead(const std::string& path) { return OpenReadAt(AT_FDCWD, path); }

// Short of descriptors or memory an open is refused before the name is
// looked up: the name is looked at then, which takes no descriptor, so that
// the failure says what it would say with them to spare when nothing or no
// regular file is there.
File File::OpenReadAt(int folder, const std::string& name) {
  try {
    CheckInjectedFailure(FileOp::Open);
    return File(OpenRegular(folder, name, O_RDONLY, 0));
  } catch (const std::system_error& error) {
    // Any other failure already says what is wrong with the name and goes on unchanged.
    if (!IsShortOfResources(error.code())) throw;
    struct stat st {};
    // Links are followed, as the open follows them, so a link to a missing file counts as no file.
    if (::fstatat(folder, name.c_str(), &st, 0) != 0) {
      if (NamesNoFile(std::error_code(errno, std::generic_category()))) ThrowErrno("open");
      throw;
    }
    if (!S_ISREG(st.st_mode)) {
      throw std::system_error(static_cast<int>(FileError::NotRegularFile), FileErrorCategory(), "open");
    }
    // A regular file is there, so the shortage itself is what the caller has to hear of.
    throw;
  }
}

File File::OpenReadWrite(const std::string& path) {
  CheckInjectedFailure(FileOp::Open);
  return File(OpenRegular(AT_FDCWD, path, O_RDWR, 0));
}

File File::OpenOrCreate(const std::string& path, unsigned mode) {
  CheckInjectedFailure(FileOp::Open);
  return File(OpenRegular(AT_FDCWD, path, O_RDWR | O_CREAT, mode));
}

File File::OpenOrCreateToLock(const std::string& path, unsigned mode, std::chrono::steady_clock::time_point deadline) {
  ForkSafeOpening opening;
  const int fd = OpenKeptFromForks(opening, deadline, [&] {
    // The seam and the check for a regular file are part of the callable, so an open that is made
    // again passes both again.
    CheckInjectedFailure(FileOp::Open);
    return KeptIfRegular(OpenToLock(AT_FDCWD, path.c_str(), O_CREAT | kOpenWithoutWaiting, mode));
  });
  if (fd < 0) ThrowErrno("open");
  return Kept(fd);
}

int File::OpenToLock(int folder, const char* name, int flags, unsigned mode) {
  const int fd = ::openat(folder, name, flags | O_RDWR, mode);
  // Only a refusal of writing leads to the second try. A missing folder or a shortage of
  // descriptors returns at once, with errno still that of the first open.
  if (fd >= 0 || !RefusesWriting(errno)) return fd;
  return ::openat(folder, name, flags | O_RDONLY, mode);
}

bool File::OpenForReadingOnly() const {
  const int status = ::fcntl(fd_, F_GETFL);
  return status >= 0 && (status & O_ACCMODE) == O_RDONLY;
}

File File::CreateExclusive(const std::string& path, unsigned mode) { return CreateExclusiveAt(AT_FDCWD, path, mode); }

File File::CreateExclusiveAt(int folder, const std::string& name, unsigned mode) {
  CheckInjectedFailure(FileOp::Create);
  // With O_EXCL the name must be free, and even a symbolic link there fails with EEXIST. What
  // opens is therefore a new regular file and needs no KeptIfRegular.
  const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) ThrowErrno("create");
  return File(fd);
}

bool File::LockExclusiveWithin(std::chrono::milliseconds bound) {
  return LockExclusiveUntil(std::chrono::steady_clock::now() + bound);
}

bool File::LockExclusiveUntil(std::chrono::steady_clock::time_point deadline) {
  constexpr std::chrono::microseconds kRetryInterval{200};
  // Done before the first flock, since a process forked between the two would share the lock. The
  // flag stays set when the lock is not had, so a later try does not keep the descriptor twice.
  if (!keptFromForks_) {
    KeepFromForks(fd_);
    keptFromForks_ = true;
  }
  for (;;) {
    // Tried before the deadline is looked at, so a bound of zero still makes one attempt.
    if (LockUnderInjectedRule(fd_, LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) ThrowErrno("flock");
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetryInterval);
  }
}

uint64_t File::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno("fstat");
  return static_cast<uint64_t>(st.st_size);
}

unsigned File::PermissionBits() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) ThrowErrno("fstat");
  // The mask drops the file type from st_mode: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

size_t File::ReadAt(void* dst, size_t size, uint64_t offset) const {
  CheckInjectedFailure(FileOp::Read);
  auto* out = static_cast<char*>(dst);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("pread");
    }
    // Zero means the end of the file, not an error. Asking for 100 bytes where 60 are left returns
    // 60, which ReadExactAt turns into FileError::EndOfFile.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::ReadExactAt(void* dst, size_t size, uint64_t offset) const {
  if (ReadAt(dst, size, offset) != size) ThrowEndOfFile();
}

void File::ReadExactAtGathered(std::span<const iovec> buffers, uint64_t offset) const {
  CheckInjectedFailure(FileOp::Read);
  // When the file ends early this throws with the buffers before that point already filled.
  TransferAll(fd_, buffers, offset, ::preadv, "preadv", ThrowEndOfFile);
}

void File::WriteAt(const void* src, size_t size, uint64_t offset) {
  // iovec has no const form; pwritev only reads from the buffer, so the cast does not lead to a
  // write through src.
  const iovec one{const_cast<void*>(src), size};
  WriteAtGathered(std::span<const iovec>(&one, 1), offset);
}

void File::WriteAtGathered(std::span<const iovec> buffers, uint64_t offset) {
  CheckInjectedFailure(FileOp::Write);
  TransferAll(fd_, buffers, offset, ::pwritev, "pwritev", [] {
    // A call that returns zero sets no errno, so one is chosen here for ThrowErrno to report.
    errno = EIO;  // a device that accepts nothing
    ThrowErrno("pwritev");
  });
}

void File::Truncate(uint64_t size) {
  CheckInjectedFailure(FileOp::Truncate);
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) ThrowErrno("ftruncate");
  }
}

void File::SetPermissions(unsigned mode) {
  CheckInjectedFailure(FileOp::Permissions);
  while (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) {
    if (errno != EINTR) ThrowErrno("fchmod");
  }
}

void File::Sync() {
  CheckInjectedFailure(FileOp::Sync);
  if (::fsync(fd_) != 0) ThrowErrno("fsync");
}

void File::Close() {
  // Returns ahead of the seam, so closing a closed file is not counted as a Close.
  if (fd_ < 0) return;
  Unlock();
  const int fd = fd_;
  // Given up before anything below can throw. Otherwise the destructor would close the same number
  // again, which another open may have been given by then.
  fd_ = -1;
  // The descriptor is released even when the seam or close() reports an error.
  try {
    CheckInjectedFailure(FileOp::Close);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // On Linux the descriptor is already gone when close reports EINTR, so it is neither an error
  // nor a reason to close again.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno("close");
}

uint32_t File::SectorSize() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_blksize <= 0) return 4096;
  uint64_t size = static_cast<uint64_t>(st.st_blksize);
  uint32_t power = 512;
  while (power < 65536 && uint64_t{power} * 2 <= size) power *= 2;
  // A block size of 6000 gives 4096, as 8192 would be too large; 100 gives 512, and 1 MiB stops at
  // 65536.
  return power;
}

bool NamesNoFile(const std::error_code& error) noexcept {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
         error == std::errc::filename_too_long;
}

bool IsShortOfResources(const std::error_code& error) noexcept {
  return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
         error == std::errc::not_enough_memory;
}

bool IsNotRegularFile(const std::system_error& error) noexcept {
  // Compares the category along with the number, so an errno that happens to be 2 does not match.
  return error.code() == std::error_code(static_cast<int>(FileError::NotRegularFile), FileErrorCategory());
}

bool Exists(const std::string& path) {
  struct stat st {};
  // The link itself is looked at, so one that leads nowhere exists. Any failure answers false,
  // including a folder that may not be searched.
  return ::lstat(path.c_str(), &st) == 0;
}

bool NamesFileAt(int folder, const std::string& name, const File& file) {
  struct stat named {}, held {};
  if (::fstat(file.Descriptor(), &held) != 0) ThrowErrno("fstat");
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    ThrowErrno("stat");
  }
  // Inode numbers are unique only within one device, so both are compared. The open descriptor
  // keeps the inode in use, so its number cannot pass to a new file meanwhile.
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

void RenameReplace(const std::string& from, const std::string& to) {
  CheckInjectedFailure(FileOp::Rename);
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno("rename");
}

void Remove(const std::string& path) {
  CheckInjectedFailure(FileOp::Remove);
  if (::unlink(path.c_str()) != 0) ThrowErrno("unlink");
}

void SyncDirectoryAt(int folder, const std::string& path) {
  CheckInjectedFailure(FileOp::Sync);
  const int fd = ::openat(folder, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("open directory");
  const int result = ::fsync(fd);
  // The error of fsync is saved because the close comes before it is reported.
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    errno = error;
    ThrowErrno("fsync directory");
  }
}

void SyncDirectory(const std::string& path) { SyncDirectoryAt(AT_FDCWD, path); }

std::string DirectoryOf(const std::string& path) {
  // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string AgainstWorkingFolder(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  // Given no buffer, getcwd allocates one of the needed length, which the pointer releases with
  // free.
  std::unique_ptr<char, decltype(&::free)> working(::getcwd(nullptr, 0), &::free);
  if (!working) return path;
  std::string resolved(working.get());
  // The root folder already ends in a slash, and a second one would give "//x".
  if (resolved.back() != '/') resolved += '/';
  // Only one leading "./" is taken off: in "/w", "./x" becomes "/w/x" while "../x" becomes
  // "/w/../x".
  return resolved + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

}  // namespace kestrix::platform
