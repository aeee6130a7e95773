#include "platform/failure_injection.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace kestrix::platform {
namespace {

constexpr size_t kOpCount = static_cast<size_t>(FileOp::Any) + 1;

struct Seam {
  std::mutex lock;
  bool armed = false;
  FileOp op = FileOp::Any;
  uint32_t nth = 0;
  int error = 0;
  InjectMode mode = InjectMode::Once;
  std::array<uint32_t, kOpCount> counts{};
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

// Lets the common path skip the lock when no test has armed the seam.
std::atomic<bool> g_armed{false};

}  // namespace

void InjectFailure(FileOp op, uint32_t nth, int error, InjectMode mode) {
  Seam& seam = TheSeam();
  std::lock_guard guard(seam.lock);
  seam.armed = true;
  seam.op = op;
  seam.nth = nth;
  seam.error = error;
  seam.mode = mode;
  seam.counts.fill(0);
  g_armed.store(true, std::memory_order_release);
}

void ClearInjectedFailures() {
  Seam& seam = TheSeam();
  std::lock_guard guard(seam.lock);
  seam.armed = false;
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
  std::lock_guard guard(seam.lock);
  if (!seam.armed) return;
  const uint32_t own = ++seam.counts[static_cast<size_t>(op)];
  const uint32_t any = ++seam.counts[static_cast<size_t>(FileOp::Any)];
  if (seam.op != op && seam.op != FileOp::Any) return;
  const uint32_t count = seam.op == FileOp::Any ? any : own;
  if (seam.nth == 0) return;  // counting only
  const bool fails = seam.mode == InjectMode::Once ? count == seam.nth : count >= seam.nth;
  if (fails) throw std::system_error(seam.error, std::generic_category(), "injected failure");
}

}  // namespace kestrix::platform
