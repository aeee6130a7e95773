/*
 * Holds one memfd open for the object's life and names it by its /proc/self/fd path, which works
 * only while the descriptor stays open.
 */
#include "support/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrix::test {

MemoryFile::MemoryFile() : fd_(::memfd_create("kestrix-test", MFD_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "memfd_create");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() { ::close(fd_); }

void MemoryFile::Write(const std::vector<uint8_t>& bytes) {
  // Truncating first drops the tail of longer earlier content; the loop then resumes after short
  // writes.
  if (::ftruncate(fd_, 0) != 0) throw std::system_error(errno, std::generic_category(), "ftruncate");
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "pwrite");
    done += static_cast<size_t>(n);
  }
}

}  // namespace kestrix::test
