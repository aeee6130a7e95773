/*
 * Opens a folder and takes an exclusive lock on that descriptor within a time bound.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "platform/failure_injection.h"
#include "platform/file.h"

namespace kestrix::platform {
namespace {

[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

std::optional<FolderLock> FolderLock::Take(const std::string& path, std::chrono::milliseconds bound) {
  CheckInjectedFailure(FileOp::Open);
  // Not O_PATH, as flock refuses such a descriptor.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) ThrowErrno("open folder");
  FolderLock lock(fd);
  // On a timeout `lock` goes out of scope, which closes the descriptor.
  if (!LockDescriptorWithin(fd, bound)) return std::nullopt;
  return lock;
}

}  // namespace kestrix::platform
