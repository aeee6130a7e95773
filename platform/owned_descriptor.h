/*
 * Keeps one file descriptor, closed by its last holder: a negative value means none, and a move
 * leaves -1 in the source, whose destructor then closes nothing.
 */
#pragma once
// A descriptor that closes with its owner and moves with it.
#include <unistd.h>

#include <utility>

namespace kestrix::platform {

class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) noexcept : fd_(fd) {}
  ~OwnedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor it still holds.
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

  int Get() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace kestrix::platform
