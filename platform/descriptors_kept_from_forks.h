#pragma once
// Descriptors that no forked process gets a copy of: those through which a
// turn's lock (flock) is held or is about to be taken. Such a lock belongs to
// the open file, which a forked process's copy of the descriptor shares, and
// keeps after the holder is gone (killed, say) for as long as that process
// lives. In a forked process each number kept so names /dev/null instead (a
// pipe of its own where there is none), so that whatever owns it there may
// still use it and close it, holding nothing.
//
// A descriptor is kept from its open on, so that no fork copies the open file
// before its lock is taken:
//
//   ForkSafeOpening opening;
//   const int fd = OpenKeptFromForks(opening, [&] { return ::open(...); });
//   ...
//   ShareWithForks(fd);  // once unlocked, before it is closed
//   ::close(fd);
#include <unistd.h>

#include <cstdint>

namespace kestrix::platform {

// One or more opens of a descriptor to keep, each between Start and Keep.
class ForkSafeOpening {
 public:
  // Right before an open.
  void Start() noexcept;
  // Right after it: keeps `fd` from forked processes. False when a fork that
  // began since Start may have copied it: `fd` is then not kept, and is to be
  // given up and opened again. Past a few such opens given up (a host that
  // forks without a pause), the next is kept whatever its luck.
  bool Keep(int fd);

 private:
  std::uint64_t forks_ = 0;
  int givenUp_ = 0;
};

// Keeps `fd`, opened a while ago, from the processes forked from now on.
void KeepFromForks(int fd);
// Lets processes forked from now on have a copy of `fd` again; called before
// it is closed, as its number may then name another file.
void ShareWithForks(int fd) noexcept;

// The descriptor `open` returns (or -1 with errno, or what it throws), opened
// again while a fork may have copied it, and kept.
template <typename Open>
int OpenKeptFromForks(ForkSafeOpening& opening, const Open& open) {
  for (;;) {
    opening.Start();
    const int fd = open();
    if (fd < 0) return fd;
    try {
      if (opening.Keep(fd)) return fd;
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
}

}  // namespace kestrix::platform
