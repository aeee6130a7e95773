/*
 * Probes whether a save had to wait, in three independent ways: a lock attempt that does not
 * block, a timer stopped by an injected action at the first flush, and counters in a shared file
 * mapping that several processes update with atomics.
 */
#include "support/save_turns.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/failure_injection.h"

namespace kestrix::test {

bool NobodyHoldsTheLockOf(const std::string& path) {
  // A path that cannot be opened, a symbolic link included, gives false, the same answer as a held
  // lock.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  // The lock belongs to this open file description, so the close below releases it.
  const bool had = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return had;
}

TimeToFirstFlush::TimeToFirstFlush() : start_(std::chrono::steady_clock::now()) {
  // The action captures this, so the destructor has to clear it before the object goes away.
  platform::InjectAction(platform::FileOp::Sync, 1, [this] {
    tookMicros_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
                      .count();
  });
}

TimeToFirstFlush::~TimeToFirstFlush() { platform::ClearInjectedFailures(); }

std::optional<std::chrono::milliseconds> TimeToFirstFlush::Took() const {
  const std::int64_t micros = tookMicros_.load();
  if (micros < 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(micros));
}

// An atomic that used a lock could keep it in each process's own memory, where it would not guard
// the shared mapping.
static_assert(std::atomic<int>::is_always_lock_free, "the counts are shared between processes");

SharedTurnTally::SharedTurnTally(const std::string& path) {
  // Opened without truncation, so a process that joins later sees the running counts.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  // A file made longer reads as zeros: both counts start at 0.
  if (::ftruncate(fd, sizeof(Counts)) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "ftruncate");
  }
  void* mapped = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  counts_ = static_cast<Counts*>(mapped);
}

SharedTurnTally::~SharedTurnTally() { ::munmap(counts_, sizeof(Counts)); }

void SharedTurnTally::Enter() {
  const int now = ++counts_->now;
  // A failed exchange reloads most, so the loop ends once this count is stored or another process
  // has stored one at least as high.
  int most = counts_->most.load();
  while (now > most && !counts_->most.compare_exchange_weak(most, now)) {
  }
}

void SharedTurnTally::Leave() { --counts_->now; }

int SharedTurnTally::Most() const { return counts_->most.load(); }

}  // namespace kestrix::test
