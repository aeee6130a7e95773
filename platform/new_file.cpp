#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "platform/failure_injection.h"

namespace kestrix::platform {
namespace {

[[noreturn]] void ThrowErrno(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// What a file system without unnamed files, or a kernel without them, answers.
bool RefusesUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// Names of this form are the library's own; a clash with one another's only
// means another try.
std::string PrivateName() {
  std::random_device random;
  const uint64_t value = (uint64_t{random()} << 32) ^ random();
  char name[48];
  std::snprintf(name, sizeof(name), ".kestrix-%016llx.partial", static_cast<unsigned long long>(value));
  return name;
}

constexpr int kPrivateNameTries = 16;

// The seam's verdict on a call, as the errno the call would give; 0 when it goes ahead.
int InjectedError(FileOp op) {
  try {
    CheckInjectedFailure(op);
    return 0;
  } catch (const std::system_error& e) {
    return e.code().value();
  }
}

}  // namespace

NewFile::NewFile(NewFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      privateName_(std::exchange(other.privateName_, {})),
      file_(std::move(other.file_)),
      named_(std::exchange(other.named_, false)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    privateName_ = std::exchange(other.privateName_, {});
    file_ = std::move(other.file_);
    named_ = std::exchange(other.named_, false);
  }
  return *this;
}

NewFile NewFile::Create(Folder folder, const std::string& name) {
  if (name.empty()) ThrowErrno(EISDIR, "create");
  if (name.find('/') != std::string::npos) ThrowErrno(EINVAL, "create");
  if (!folder.IsOpen()) ThrowErrno(EBADF, "create");
  if (folder.Has(name)) ThrowErrno(EEXIST, "create");
  NewFile made;
  made.folder_ = std::move(folder);
  made.name_ = name;
  const int dir = made.folder_.Descriptor();

  int error = InjectedError(FileOp::Create);
  if (error == 0) {
    const int fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      made.file_ = File(fd);
      return made;
    }
    error = errno;
  }
  if (!RefusesUnnamedFiles(error)) ThrowErrno(error, "create");

  for (int attempt = 0; attempt < kPrivateNameTries; ++attempt) {
    const std::string candidate = PrivateName();
    CheckInjectedFailure(FileOp::Create);
    const int fd = ::openat(dir, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      made.privateName_ = candidate;
      made.file_ = File(fd);
      return made;
    }
    if (errno != EEXIST) ThrowErrno(errno, "create");
  }
  ThrowErrno(EEXIST, "create");
}

void NewFile::GiveName() {
  if (named_) return;
  if (!file_.IsOpen()) ThrowErrno(EBADF, "name");
  const int dir = folder_.Descriptor();
  if (privateName_.empty()) {
    CheckInjectedFailure(FileOp::Link);
    const std::string self = "/proc/self/fd/" + std::to_string(file_.Descriptor());
    if (::linkat(AT_FDCWD, self.c_str(), dir, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int error = errno;
      // Without /proc: the descriptor itself, which only a privileged process may link.
      if (error != ENOENT || ::linkat(file_.Descriptor(), "", dir, name_.c_str(), AT_EMPTY_PATH) != 0) {
        ThrowErrno(error, "link");
      }
    }
  } else {
    CheckInjectedFailure(FileOp::Rename);
    if (::renameat2(dir, privateName_.c_str(), dir, name_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) ThrowErrno(errno, "rename");
      // A file system without RENAME_NOREPLACE: a link fails the same way when the name is taken.
      if (::linkat(dir, privateName_.c_str(), dir, name_.c_str(), 0) != 0) ThrowErrno(errno, "rename");
      // The file has its name by now; a private second name left behind is only ours.
      ::unlinkat(dir, privateName_.c_str(), 0);
    }
    privateName_.clear();
  }
  named_ = true;
}

void NewFile::Close() {
  if (!named_) {
    Abandon();
    return;
  }
  file_.Close();
}

void NewFile::Abandon() noexcept {
  if (!named_ && !privateName_.empty()) {
    if (InjectedError(FileOp::Remove) == 0) ::unlinkat(folder_.Descriptor(), privateName_.c_str(), 0);
    privateName_.clear();
  }
  try {
    file_.Close();
  } catch (...) {
  }
}

}  // namespace kestrix::platform
