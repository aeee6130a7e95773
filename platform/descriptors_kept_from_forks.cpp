#include "platform/descriptors_kept_from_forks.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/fork_handlers.h"
#include "platform/process_object.h"

namespace kestrix::platform {
namespace {

// How many opens in a row one opening gives up for a fork meanwhile.
constexpr int kOpensGivenUp = 16;

// The numbers kept, and a count of fork steps (before and after each fork)
// that tells an opening whether a fork began since it started. A fork takes
// the lock from before its start to after its end, so that no number is kept
// or let go of while the process is copied.
struct KeptDescriptors {
  KeptDescriptors();
  ~KeptDescriptors();
  std::mutex lock;
  std::vector<int> numbers;
  std::atomic<std::uint64_t> forkSteps{0};
};

std::atomic<KeptDescriptors*> g_kept{nullptr};

void BeforeFork() {
  if (KeptDescriptors* kept = g_kept.load()) {
    kept->lock.lock();
    ++kept->forkSteps;
  }
}

void AfterForkInParent() {
  if (KeptDescriptors* kept = g_kept.load()) {
    ++kept->forkSteps;
    kept->lock.unlock();
  }
}

// Something to put at a kept number: /dev/null, or the reading end of a pipe
// of its own where there is no /dev/null.
int Harmless() noexcept {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return fd;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  ::close(ends[1]);
  return ends[0];
}

// Only calls a forked copy of a threaded process may make. At the descriptor
// limit the first kept number makes room; a number nothing can be put at is
// closed, so that no copy keeps a lock either way.
void AfterForkInChild() {
  KeptDescriptors* kept = g_kept.load();
  if (kept == nullptr) return;
  std::vector<int>& numbers = kept->numbers;
  int harmless = numbers.empty() ? -1 : Harmless();
  bool harmlessIsKept = false;
  if (harmless < 0 && !numbers.empty()) {
    ::close(numbers.front());
    harmless = Harmless();
    harmlessIsKept = harmless == numbers.front();
  }
  for (const int fd : numbers) {
    if (fd == harmless) continue;
    if (harmless < 0 || ::dup3(harmless, fd, O_CLOEXEC) < 0) ::close(fd);
  }
  if (harmless >= 0 && !harmlessIsKept) ::close(harmless);
  // What owns those numbers here holds no turn: nothing is kept.
  numbers.clear();
  ++kept->forkSteps;
  kept->lock.unlock();
}

KeptDescriptors::KeptDescriptors() {
  g_kept.store(this);
  CallAroundFork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
}

KeptDescriptors::~KeptDescriptors() { g_kept.store(nullptr); }

KeptDescriptors& Kept() {
  static ProcessObject<KeptDescriptors> kept;
  return *kept;
}

}  // namespace

void ForkSafeOpening::Start() noexcept { forks_ = Kept().forkSteps.load(); }

bool ForkSafeOpening::Keep(int fd) {
  KeptDescriptors& kept = Kept();
  std::lock_guard guard(kept.lock);
  if (kept.forkSteps.load() != forks_ && givenUp_ < kOpensGivenUp) {
    ++givenUp_;
    return false;
  }
  kept.numbers.push_back(fd);
  return true;
}

void KeepFromForks(int fd) {
  KeptDescriptors& kept = Kept();
  std::lock_guard guard(kept.lock);
  kept.numbers.push_back(fd);
}

void ShareWithForks(int fd) noexcept {
  KeptDescriptors& kept = Kept();
  std::lock_guard guard(kept.lock);
  std::vector<int>& numbers = kept.numbers;
  const auto at = std::find(numbers.begin(), numbers.end(), fd);
  if (at == numbers.end()) return;  // kept before a fork, in the forked process
  *at = numbers.back();
  numbers.pop_back();
}

}  // namespace kestrix::platform
