#include "platform/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Folder Folder::Duplicate() const {
  Folder copy;
  copy.fd_ = OwnedDescriptor(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.IsOpen()) ThrowErrno(errno, "duplicate folder");
  return copy;
}

NameContent Folder::LookAt(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_.Get(), name.c_str(), &st, 0) != 0) {
    if (NamesNoFile(std::error_code(errno, std::generic_category()))) return {};
    ThrowErrno(errno, "stat");
  }
  if (!S_ISREG(st.st_mode)) return {NameContent::Other, 0};
  return {NameContent::RegularFile, static_cast<unsigned>(st.st_mode & 07777)};
}

File Folder::OpenRead(const std::string& name) const { return File::OpenReadAt(fd_.Get(), name); }

File Folder::CreateExclusive(const std::string& name, unsigned mode) const {
  return File::CreateExclusiveAt(fd_.Get(), name, mode);
}

void Folder::Link(const std::string& from, const std::string& to) const {
  CheckInjectedFailure(FileOp::Link);
  if (::linkat(fd_.Get(), from.c_str(), fd_.Get(), to.c_str(), 0) != 0) ThrowErrno(errno, "link");
}

void Folder::Rename(const std::string& from, const std::string& to) const {
  CheckInjectedFailure(FileOp::Rename);
  if (::renameat(fd_.Get(), from.c_str(), fd_.Get(), to.c_str()) != 0) ThrowErrno(errno, "rename");
}

void Folder::Remove(const std::string& name) const {
  CheckInjectedFailure(FileOp::Remove);
  if (::unlinkat(fd_.Get(), name.c_str(), 0) != 0) ThrowErrno(errno, "unlink");
}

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
