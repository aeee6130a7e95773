#pragma once
// Descriptors that no forked process keeps: those through which a turn's
// lock (flock) is held or is about to be taken. Such a lock belongs to the
// open file, which a forked process's copy of the descriptor shares, and
// keeps after the holder is gone (killed, say) for as long as that process
// lives. In a forked process each number kept so names /dev/null instead (a
// pipe of its own where there is none), so that whatever owns it there may
// still use it and close it, holding nothing.
//
// A descriptor is kept from its open on, so that no fork copies the open file
// before its lock is taken. Neither waits for the other: a forked process
// sees the opens under way in its parent as they go on, and waits for those
// that began before its fork ended to be kept, 100 ms at most for all of
// them together, and not at all for one of its own forking thread's (a fork
// from a signal handler) nor once its parent is gone. An open it stopped
// waiting for (a network file system that does not answer may hold an open
// longer) is given up once it returns, its file never locked through it, and
// made again until the caller's deadline; one given up at or past it is not,
// so that a host forking again and again during slow opens holds no caller
// up for longer than its bound and one more open.
//
//   ForkSafeOpening opening;
//   const int fd = OpenKeptFromForks(opening, deadline, [&] { return ::open(...); });
//   if (fd < 0 && opening.GivenUp()) ...  // forks kept giving it up
//   ...
//   ShareWithForks(fd);  // once unlocked, before it is closed
//   ::close(fd);
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace kestrix::platform {

// One or more opens of a descriptor to keep, each between Start and Keep.
class ForkSafeOpening {
 public:
  ForkSafeOpening() = default;
  ~ForkSafeOpening();
  ForkSafeOpening(const ForkSafeOpening&) = delete;
  ForkSafeOpening& operator=(const ForkSafeOpening&) = delete;

  // Right before an open. Throws when no more opens can be kept.
  void Start();
  // Right after it: keeps `fd` from forked processes, or only ends the
  // opening when the open made no descriptor (fd < 0; nothing is thrown
  // then). False when a forked process stopped waiting for the open: `fd`
  // is then not kept, and is to be given up and opened again.
  bool Keep(int fd);
  // Whether the descriptor of the last open was given up so.
  bool GivenUp() const { return givenUp_; }

 private:
  void* slot_ = nullptr;
  std::uint64_t state_ = 0;
  std::uint64_t forks_ = 0;
  std::uint32_t table_ = 0;
  bool givenUp_ = false;
};

// Keeps `fd`, opened a while ago, from the processes forked from now on.
// Throws when no more descriptors can be kept.
void KeepFromForks(int fd);
// Lets processes forked from now on have a copy of `fd` again; called before
// it is closed, as its number may then name another file.
void ShareWithForks(int fd) noexcept;

// The descriptor `open` returns (or -1 with errno, or what it throws), kept.
// One a forked process stopped waiting for is opened again before
// `deadline`; at or past it the call answers -1 with ETIMEDOUT instead, and
// `opening.GivenUp()` says so.
template <typename Open>
int OpenKeptFromForks(ForkSafeOpening& opening, std::chrono::steady_clock::time_point deadline, const Open& open) {
  for (;;) {
    opening.Start();
    int fd = -1;
    try {
      fd = open();
    } catch (...) {
      opening.Keep(-1);
      throw;
    }
    if (fd < 0) {
      const int error = errno;
      opening.Keep(-1);
      errno = error;
      return fd;
    }
    if (opening.Keep(fd)) return fd;
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      return -1;
    }
  }
}

}  // namespace kestrix::platform
