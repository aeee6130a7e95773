/*
 * Works on the entries of one folder through a descriptor that Open obtains once; lookups, links,
 * renames and removals pass it to the *at system calls with a name instead of a full path. Open,
 * Link, Rename and Remove first run CheckInjectedFailure, so an injected failure throws before the
 * system call is made. Opening and creating files is handed on to File with the same descriptor.
 */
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
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "open folder");
  // Owned before the shared allocation, so that the descriptor is closed if make_shared throws.
  OwnedDescriptor owned(fd);
  Folder folder;
  folder.fd_ = std::make_shared<const OwnedDescriptor>(std::move(owned));
  return folder;
}

Folder Folder::OpenContaining(const std::string& path) { return Open(DirectoryOf(path)); }

NameContent Folder::LookAt(const std::string& name) const {
  struct stat st {};
  if (::fstatat(Descriptor(), name.c_str(), &st, 0) != 0) {
    if (NamesNoFile(std::error_code(errno, std::generic_category()))) return {};
    ThrowErrno(errno, "stat");
  }
  if (!S_ISREG(st.st_mode)) return {NameContent::Other, 0};
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  return {NameContent::RegularFile, static_cast<unsigned>(st.st_mode & 07777)};
}

File Folder::OpenRead(const std::string& name) const { return File::OpenReadAt(Descriptor(), name); }

File Folder::CreateExclusive(const std::string& name, unsigned mode) const {
  return File::CreateExclusiveAt(Descriptor(), name, mode);
}

void Folder::Link(const std::string& from, const std::string& to) const {
  CheckInjectedFailure(FileOp::Link);
  // With flags of 0 a symbolic link at `from` is itself linked, not its target.
  if (::linkat(Descriptor(), from.c_str(), Descriptor(), to.c_str(), 0) != 0) ThrowErrno(errno, "link");
}

void Folder::Rename(const std::string& from, const std::string& to) const {
  CheckInjectedFailure(FileOp::Rename);
  if (::renameat(Descriptor(), from.c_str(), Descriptor(), to.c_str()) != 0) ThrowErrno(errno, "rename");
}

void Folder::Remove(const std::string& name) const {
  CheckInjectedFailure(FileOp::Remove);
  if (::unlinkat(Descriptor(), name.c_str(), 0) != 0) ThrowErrno(errno, "unlink");
}

bool Folder::Has(const std::string& name) const {
  struct stat st {};
  if (::fstatat(Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowErrno(errno, "stat");
}

// A descriptor that only locates the folder cannot be flushed: its "." is opened for that.
void Folder::Sync() const { SyncDirectoryAt(Descriptor(), "."); }

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // Without a slash the whole path is the name; "a/b" gives "b", and "a/" starts at its very end,
  // which substr allows, giving an empty string.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kestrix::platform
