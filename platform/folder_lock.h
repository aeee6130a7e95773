#pragma once
// An exclusive advisory lock (flock) on a folder, for writers that replace
// files in it and must not interleave. The lock belongs to a descriptor the
// lock opens for itself, so two holders exclude each other whether they are
// two processes or two threads of one; it goes when the object does, or when
// its process ends however it ends. No file is made for it.
#include <chrono>
#include <optional>
#include <string>

#include "platform/owned_descriptor.h"

namespace kestrix::platform {

class FolderLock {
 public:
  // Takes the lock on the folder at `path`, trying again every fraction of a
  // millisecond while another holder keeps it, for at most `bound`. Empty
  // when it was held by another all that time; throws std::system_error when
  // the folder cannot be opened or locked at all. Opening never blocks.
  static std::optional<FolderLock> Take(const std::string& path, std::chrono::milliseconds bound);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  OwnedDescriptor fd_;
};

}  // namespace kestrix::platform
