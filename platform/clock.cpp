/*
 * Reads the system clock and shifts it from the 1970 epoch to the 1904 one, unless a pinned value
 * held in one process-wide atomic takes its place.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>

namespace kestrix::platform {
namespace {

// Seconds from 1904-01-01 to 1970-01-01 (66 years, 17 of them leap years).
constexpr uint64_t kSeconds1904To1970 = 2082844800;
// The largest 64-bit value marks an unpinned clock, so it cannot itself be pinned.
constexpr uint64_t kNoOverride = ~uint64_t{0};

std::atomic<uint64_t> g_override{kNoOverride};

}  // namespace

uint64_t SecondsSince1904() {
  const uint64_t pinned = g_override.load(std::memory_order_relaxed);
  if (pinned != kNoOverride) return pinned;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A system clock set before 1970 counts as 1970 itself.
  return kSeconds1904To1970 + static_cast<uint64_t>(seconds < 0 ? 0 : seconds);
}

void SetClockOverride(std::optional<uint64_t> seconds) {
  g_override.store(seconds ? *seconds : kNoOverride, std::memory_order_relaxed);
}

}  // namespace kestrix::platform
