/*
 * Keeps one process-wide seam that counts file operations and makes a chosen one throw or run an
 * action first. Arming and clearing change the seam under its lock and then publish an atomic
 * flag, which CheckInjectedFailure looks at before anything else. The flock rule is a separate
 * atomic that arming and clearing leave alone.
 */
#include "platform/failure_injection.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace kestrix::platform {
namespace {

// Any is the last enumerator, so this gives a slot to each operation and one to the total.
constexpr size_t kOpCount = static_cast<size_t>(FileOp::Any) + 1;

struct Seam {
  std::mutex lock;
  bool armed = false;
  FileOp op = FileOp::Any;
  uint32_t nth = 0;
  int error = 0;
  InjectMode mode = InjectMode::Once;
  std::function<void()> action;  // run instead of failing
  std::array<uint32_t, kOpCount> counts{};
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

// Lets the common path skip the lock when no test has armed the seam.
std::atomic<bool> g_armed{false};
std::atomic<LockRule> g_lockRule{LockRule::AsTheFileSystem};

void Arm(FileOp op, uint32_t nth, int error, InjectMode mode, std::function<void()> action) {
  Seam& seam = TheSeam();
  // Destroying what the old action captured may itself do file operations, which would take this
  // same non-recursive mutex.
  std::function<void()> replaced;  // destroyed once the lock is let go
  std::lock_guard guard(seam.lock);
  seam.armed = true;
  seam.op = op;
  seam.nth = nth;
  seam.error = error;
  seam.mode = mode;
  replaced = std::exchange(seam.action, std::move(action));
  seam.counts.fill(0);
  g_armed.store(true, std::memory_order_release);
}

}  // namespace

void InjectFailure(FileOp op, uint32_t nth, int error, InjectMode mode) { Arm(op, nth, error, mode, nullptr); }

void InjectAction(FileOp op, uint32_t nth, std::function<void()> action) {
  Arm(op, nth, 0, InjectMode::Once, std::move(action));
}

void ClearInjectedFailures() {
  Seam& seam = TheSeam();
  std::function<void()> dropped;  // destroyed once the lock is let go
  std::lock_guard guard(seam.lock);
  seam.armed = false;
  dropped = std::exchange(seam.action, nullptr);
  seam.counts.fill(0);
  g_armed.store(false, std::memory_order_release);
}

uint32_t InjectedOpCount(FileOp op) {
  Seam& seam = TheSeam();
  std::lock_guard guard(seam.lock);
  return seam.counts[static_cast<size_t>(op)];
}

void CheckInjectedFailure(FileOp op) {
  if (!g_armed.load(std::memory_order_acquire)) return;
  Seam& seam = TheSeam();
  std::unique_lock guard(seam.lock);
  // The seam may have been cleared between the test of the flag and the taking of the lock.
  if (!seam.armed) return;
  // Both counters go up before the filter, so InjectedOpCount also answers for operations that
  // were not armed.
  const uint32_t own = ++seam.counts[static_cast<size_t>(op)];
  const uint32_t any = ++seam.counts[static_cast<size_t>(FileOp::Any)];
  if (seam.op != op && seam.op != FileOp::Any) return;
  // Armed for Any with nth 3, an Open, a Write and a Read make the Read fail.
  const uint32_t count = seam.op == FileOp::Any ? any : own;
  if (seam.nth == 0) return;  // counting only
  const bool fails = seam.mode == InjectMode::Once ? count == seam.nth : count >= seam.nth;
  if (!fails) return;
  // The seam stays armed afterwards, so operations the action does itself are counted as well.
  if (seam.action) {
    // Run without the lock: the action may do file operations of its own.
    const std::function<void()> action = std::exchange(seam.action, nullptr);
    guard.unlock();
    action();
    return;
  }
  throw std::system_error(seam.error, std::generic_category(), "injected failure");
}

void InjectLockRule(LockRule rule) { g_lockRule.store(rule, std::memory_order_relaxed); }

int LockUnderInjectedRule(int fd, int operation) {
  // Shared locks and unlocking carry no LOCK_EX, so they go on to flock under either rule.
  if (g_lockRule.load(std::memory_order_relaxed) == LockRule::ExclusiveNeedsWriting &&
      RefusedWhereLocksNeedWriting(fd, operation)) {
    return -1;
  }
  return ::flock(fd, operation);
}

}  // namespace kestrix::platform
