#include "platform/folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/failure_injection.h"
#include "platform/file.h"

namespace kestrix::platform {
namespace {

[[noreturn]] void ThrowErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

Folder Folder::Open(const std::string& path) {
  CheckInjectedFailure(FileOp::Open);
  Folder folder;
  folder.fd_ = OwnedDescriptor(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) ThrowErrno(errno, "open folder");
  return folder;
}

Folder Folder::OpenContaining(const std::string& path) { return Open(DirectoryOf(path)); }

bool Folder::Has(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowErrno(errno, "stat");
}

// A descriptor that only locates the folder cannot be flushed: its "." is opened for that.
void Folder::Sync() const { SyncDirectoryAt(fd_.Get(), "."); }

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kestrix::platform
