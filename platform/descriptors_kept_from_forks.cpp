#include "platform/descriptors_kept_from_forks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/fork_handlers.h"
#include "platform/process_object.h"

namespace kestrix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a forked process waits for the opens under way in its parent, all
// of them together.
constexpr std::chrono::milliseconds kForkedWaitsForOpens{100};

// What a slot holds. Its state is one word: how often it was taken (so that
// a reader sees any change), its kind and its descriptor.
enum Kind : std::uint64_t {
  kFree = 0,
  kTaken,         // its open has not started
  kOpening,       // its open is under way
  kKept,          // no fork was under way or ended during its open
  kKeptChecked,   // one was: a forked process checks its number names its file
  kAbandoned,     // a forked process stopped waiting for its open
};

constexpr std::uint64_t StateOf(std::uint64_t takes, Kind kind, int fd) {
  return takes << 36 | std::uint64_t{kind} << 32 | static_cast<std::uint32_t>(fd);
}
constexpr std::uint64_t TakesOf(std::uint64_t state) { return state >> 36; }
constexpr Kind KindOf(std::uint64_t state) { return static_cast<Kind>(state >> 32 & 0xf); }
constexpr int DescriptorOf(std::uint64_t state) { return static_cast<int>(static_cast<std::uint32_t>(state)); }

// The rest is written while the slot is its taker's alone, before its state
// says what it is.
struct Slot {
  std::atomic<std::uint64_t> state;
  std::atomic<std::uint64_t> forks;  // the fork count when it was taken
  std::atomic<std::uint64_t> device;
  std::atomic<std::uint64_t> inode;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "slots are shared between processes");

// Slots are kept in pages shared with forked processes, which read them as
// the parent goes on changing them.
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kSlotsPerPage = kPageBytes / sizeof(Slot);
constexpr std::size_t kPages = 1024;

struct KeptDescriptors {
  KeptDescriptors();
  ~KeptDescriptors();
  // Drops the slots, which are the parent's in a forked process.
  void Forget() noexcept;
  // In a process forked without the calls around forks (_Fork, a clone):
  // its parent's slots are not its own.
  void ForgetInAProcessForkedUnseen() noexcept;

  std::atomic<Slot*> pages[kPages] = {};
  std::atomic<std::size_t> used{0};  // no slot at or past it was taken
  std::mutex growing;
  // Odd while a fork is under way: one fork at a time.
  std::atomic<std::uint64_t> forks{0};
  std::mutex forking;
  std::uint64_t forkedAt = 0;  // the count in a forked process
  pid_t forker = 0;            // the process that forked it, there
  // Another in a forked process, whose slots are its own.
  std::atomic<std::uint32_t> table{0};
  // 1 in the process that made the table, or that forgot its parent's: it
  // is in a page that every fork gives the forked process zeroed. None where
  // the system cannot do that.
  std::atomic<int>* own = nullptr;
};

std::atomic<KeptDescriptors*> g_kept{nullptr};
// The slot of this thread's open under way.
thread_local const Slot* t_opening = nullptr;

Slot& SlotAt(const KeptDescriptors& kept, std::size_t i) {
  return kept.pages[i / kSlotsPerPage].load()[i % kSlotsPerPage];
}

[[noreturn]] void ThrowCannotKeep(int error) {
  throw std::system_error(error, std::generic_category(), "keep from forks");
}

// A free slot, taken (`taken` is its state then).
Slot& TakeSlot(KeptDescriptors& kept, std::uint64_t* taken) {
  const std::size_t used = kept.used.load();
  for (std::size_t i = 0; i < used; ++i) {
    Slot& slot = SlotAt(kept, i);
    std::uint64_t state = slot.state.load();
    if (KindOf(state) != kFree) continue;
    *taken = StateOf(TakesOf(state) + 1, kTaken, 0);
    if (slot.state.compare_exchange_strong(state, *taken)) return slot;
  }
  std::lock_guard guard(kept.growing);
  const std::size_t next = kept.used.load();
  if (next == kPages * kSlotsPerPage) ThrowCannotKeep(EMFILE);
  std::atomic<Slot*>& page = kept.pages[next / kSlotsPerPage];
  if (page.load() == nullptr) {
    void* mapped = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) ThrowCannotKeep(errno);
    page.store(static_cast<Slot*>(mapped));
  }
  Slot& slot = SlotAt(kept, next);
  *taken = StateOf(TakesOf(slot.state.load()) + 1, kTaken, 0);
  slot.state.store(*taken);
  kept.used.store(next + 1);
  return slot;
}

// Keeps `fd` in `slot`, taken at the fork count `forks`, unless a forked
// process stopped waiting for its open meanwhile.
bool KeepIn(const KeptDescriptors& kept, Slot& slot, std::uint64_t state, std::uint64_t forks, int fd) {
  std::uint64_t keptState = StateOf(TakesOf(state), kKept, fd);
  // A fork under way when the open started, or one that ended during it, may
  // have copied the descriptor or not: the process it forked may hold
  // another file at that number, so the slot says which file it is.
  if (forks % 2 != 0 || kept.forks.load() != forks) {
    struct stat named {};
    if (::fstat(fd, &named) != 0) return false;
    slot.device.store(named.st_dev);
    slot.inode.store(named.st_ino);
    keptState = StateOf(TakesOf(state), kKeptChecked, fd);
  }
  return slot.state.compare_exchange_strong(state, keptState);
}

void BeforeFork() {
  if (KeptDescriptors* kept = g_kept.load()) {
    kept->forking.lock();
    kept->forkedAt = kept->forks.fetch_add(1) + 1;
    kept->forker = ::getpid();
  }
}

void AfterForkInParent() {
  if (KeptDescriptors* kept = g_kept.load()) {
    kept->forks.fetch_add(1);
    kept->forking.unlock();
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

// Puts something harmless at each number it is given, in a forked process.
// At the descriptor limit the first number makes room; a number nothing can
// be put at is closed, so that no copy keeps a lock either way.
class Replacer {
 public:
  Replacer() = default;
  ~Replacer() {
    if (harmless_ >= 0 && !harmlessIsKept_) ::close(harmless_);
  }
  Replacer(const Replacer&) = delete;
  Replacer& operator=(const Replacer&) = delete;

  void Replace(int fd) noexcept {
    if (fd == harmless_) return;
    if (harmless_ < 0) harmless_ = Harmless();
    if (harmless_ < 0) {
      ::close(fd);
      harmless_ = Harmless();
      harmlessIsKept_ = harmless_ == fd;
    } else if (::dup3(harmless_, fd, O_CLOEXEC) < 0) {
      ::close(fd);
    }
  }

 private:
  int harmless_ = -1;
  bool harmlessIsKept_ = false;
};

bool NamesFile(int fd, std::uint64_t device, std::uint64_t inode) noexcept {
  struct stat named {};
  return ::fstat(fd, &named) == 0 && named.st_dev == device && named.st_ino == inode;
}

// In a process forked at `forkedAt` by `forker`: puts something harmless at
// the number its parent keeps in `slot`, if this process may have a copy of
// it. An open under way that began before the fork ended is waited for until
// `deadline`, while the parent lives; one of this thread's own is not. An
// open not waited for is given up by the parent: no lock is ever taken
// through a copy this process may have. A parent that is gone takes none.
void ReplaceKept(Slot& slot, std::uint64_t forkedAt, pid_t forker, Clock::time_point deadline,
                 Replacer& replacer) noexcept {
  for (;;) {
    std::uint64_t state = slot.state.load();
    const Kind kind = KindOf(state);
    if (kind == kFree || kind == kTaken || kind == kAbandoned) return;
    const std::uint64_t forks = slot.forks.load();
    const std::uint64_t device = slot.device.load();
    const std::uint64_t inode = slot.inode.load();
    if (slot.state.load() != state) continue;
    if (forks > forkedAt) return;
    if (kind == kOpening) {
      if (&slot == t_opening || Clock::now() >= deadline || ::getppid() != forker) {
        slot.state.compare_exchange_strong(state, StateOf(TakesOf(state), kAbandoned, 0));
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      continue;
    }
    const int fd = DescriptorOf(state);
    if (kind == kKept || NamesFile(fd, device, inode)) replacer.Replace(fd);
    return;
  }
}

// Only calls a forked copy of a threaded process may make. What this process
// keeps from here on is its own, in pages of its own.
void AfterForkInChild() {
  KeptDescriptors* kept = g_kept.load();
  if (kept == nullptr) return;
  {
    Replacer replacer;
    const auto deadline = Clock::now() + kForkedWaitsForOpens;
    const std::size_t used = kept->used.load();
    for (std::size_t i = 0; i < used; ++i) {
      ReplaceKept(SlotAt(*kept, i), kept->forkedAt, kept->forker, deadline, replacer);
    }
  }
  kept->Forget();
  kept->forks.store(kept->forkedAt + 1);
  kept->forking.unlock();
}

KeptDescriptors::KeptDescriptors() {
  void* page = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED && ::madvise(page, kPageBytes, MADV_WIPEONFORK) == 0) {
    own = new (page) std::atomic<int>(1);
  } else if (page != MAP_FAILED) {
    ::munmap(page, kPageBytes);
  }
  g_kept.store(this);
  CallAroundFork(&BeforeFork, &AfterForkInParent, &AfterForkInChild);
}

KeptDescriptors::~KeptDescriptors() {
  g_kept.store(nullptr);
  for (std::atomic<Slot*>& page : pages) {
    if (Slot* slots = page.load()) ::munmap(slots, kPageBytes);
  }
  if (own != nullptr) ::munmap(own, kPageBytes);
}

// In a forked process, by its one thread around the fork, or by the first
// of its threads to use the table, which the others wait for.
void KeptDescriptors::Forget() noexcept {
  for (std::atomic<Slot*>& page : pages) {
    if (Slot* slots = page.exchange(nullptr)) ::munmap(slots, kPageBytes);
  }
  used.store(0);
  table.fetch_add(1);
  t_opening = nullptr;
  // Another thread of the parent may have held them.
  new (&growing) std::mutex;
  if (own != nullptr) own->store(1);
}

void KeptDescriptors::ForgetInAProcessForkedUnseen() noexcept {
  if (own == nullptr || own->load(std::memory_order_relaxed) == 1) return;
  int unseen = 0;
  if (own->compare_exchange_strong(unseen, 2)) {
    new (&forking) std::mutex;
    forks.store(0);
    Forget();
  }
  while (own->load() != 1) std::this_thread::yield();
}

KeptDescriptors& Kept() {
  static ProcessObject<KeptDescriptors> kept;
  kept->ForgetInAProcessForkedUnseen();
  return *kept;
}

}  // namespace

ForkSafeOpening::~ForkSafeOpening() { Keep(-1); }

void ForkSafeOpening::Start() {
  Keep(-1);
  KeptDescriptors& kept = Kept();
  std::uint64_t taken = 0;
  Slot& slot = TakeSlot(kept, &taken);
  forks_ = kept.forks.load();
  slot.forks.store(forks_);
  state_ = StateOf(TakesOf(taken), kOpening, 0);
  givenUp_ = false;
  slot_ = &slot;
  table_ = kept.table.load();
  t_opening = &slot;
  slot.state.store(state_);
}

bool ForkSafeOpening::Keep(int fd) {
  Slot* slot = static_cast<Slot*>(std::exchange(slot_, nullptr));
  if (slot == nullptr) return true;
  t_opening = nullptr;
  KeptDescriptors& kept = Kept();
  // Forked since it started: the slot is the parent's.
  const bool parents = table_ != kept.table.load();
  if (!parents && fd >= 0 && KeepIn(kept, *slot, state_, forks_, fd)) return true;
  if (!parents) slot->state.store(StateOf(TakesOf(state_), kFree, 0));
  if (fd < 0) return true;
  givenUp_ = true;
  return false;
}

void KeepFromForks(int fd) {
  KeptDescriptors& kept = Kept();
  std::uint64_t taken = 0;
  Slot& slot = TakeSlot(kept, &taken);
  const std::uint64_t forks = kept.forks.load();
  slot.forks.store(forks);
  if (!KeepIn(kept, slot, taken, forks, fd)) {
    slot.state.store(StateOf(TakesOf(taken), kFree, 0));
    ThrowCannotKeep(errno);
  }
}

void ShareWithForks(int fd) noexcept {
  KeptDescriptors& kept = Kept();
  const std::size_t used = kept.used.load();
  for (std::size_t i = 0; i < used; ++i) {
    Slot& slot = SlotAt(kept, i);
    const std::uint64_t state = slot.state.load();
    const Kind kind = KindOf(state);
    if ((kind == kKept || kind == kKeptChecked) && DescriptorOf(state) == fd) {
      slot.state.store(StateOf(TakesOf(state), kFree, 0));
      return;
    }
  }
  // Not there: kept before a fork, in the forked process.
}

}  // namespace kestrix::platform
