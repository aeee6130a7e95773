/*
 * Wraps the C heap so that each request is numbered before it is served, and the one whose number
 * equals the armed value returns null without reaching the heap. Arming restarts the numbering;
 * freeing is not counted.
 */
#include "platform/com_runtime/com_allocation.h"

#include <atomic>
#include <cstdlib>

#include "platform/com_runtime/com_test_hooks.h"

namespace kestrix::com {
namespace {

std::atomic<std::uint32_t> g_fail_at{0};
std::atomic<std::uint32_t> g_count{0};

bool InjectedFailure() noexcept {
  const std::uint32_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint32_t fail_at = g_fail_at.load(std::memory_order_relaxed);
  // Armed with 3, the third request fails and the fourth succeeds again without disarming.
  return fail_at != 0 && n == fail_at;
}

}  // namespace

void* Allocate(std::size_t size) noexcept {
  if (InjectedFailure()) return nullptr;
  // malloc(0) may return null, which a caller would take for a failed allocation.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateZeroed(std::size_t size) noexcept {
  if (InjectedFailure()) return nullptr;
  return std::calloc(size == 0 ? 1 : size, 1);
}

void Free(void* block) noexcept { std::free(block); }

}  // namespace kestrix::com

extern "C" void KestrixComFailAllocation(std::uint32_t nth) {
  kestrix::com::g_count.store(0, std::memory_order_relaxed);
  kestrix::com::g_fail_at.store(nth, std::memory_order_relaxed);
}

extern "C" std::uint32_t KestrixComAllocationCount() {
  return kestrix::com::g_count.load(std::memory_order_relaxed);
}
