/*
 * Logs attempt times under a mutex and judges the gaps between them against the retry rule. Record
 * runs on the thread making the attempts and wakes waiters in WaitForCount; the checks work on a
 * copy of the times, so recording goes on meanwhile.
 */
#include "support/retry_attempts.h"

#include <algorithm>

namespace kestrix::test {

void AttemptLog::Record() {
  // Taken before the lock, so contention with a reader does not shift the recorded time.
  const AttemptClock::time_point now = AttemptClock::now();
  std::lock_guard<std::mutex> guard(lock_);
  times_.push_back(now);
  changed_.notify_all();
}

size_t AttemptLog::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return times_.size();
}

std::vector<AttemptClock::time_point> AttemptLog::Times() {
  std::lock_guard<std::mutex> guard(lock_);
  return times_;
}

bool AttemptLog::WaitForCount(size_t count, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, bound, [&] { return times_.size() >= count; });
}

std::chrono::milliseconds PauseAfterAttempt(size_t k) {
  constexpr std::chrono::milliseconds kLongest{50};
  // The pause after attempt 6 is 32 ms; after 7 it would be 64, cut to 50. Returning early for
  // larger k also keeps the shift below in range.
  if (k == 0 || k > 7) return kLongest;
  return std::min(std::chrono::milliseconds(1 << (k - 1)), kLongest);
}

std::string PausesShorterThanTheRule(const std::vector<AttemptClock::time_point>& times, size_t count) {
  if (times.size() < count) return "only " + std::to_string(times.size()) + " attempts";
  std::string shorter;
  for (size_t k = 1; k < count; ++k) {
    const std::chrono::duration<double, std::milli> pause = times[k] - times[k - 1];
    if (pause < PauseAfterAttempt(k)) {
      shorter += "attempt " + std::to_string(k + 1) + " came " + std::to_string(pause.count()) + " ms after the one before; ";
    }
  }
  return shorter;
}

bool AWakeCutsTheLongestPauseShort(AttemptLog& log, const std::function<void()>& wake, int trials) {
  if (!log.WaitForCount(7)) return false;
  for (int trial = 0; trial < trials; ++trial) {
    // A fresh attempt: the job pauses after it, or is about to.
    if (!log.WaitForCount(log.Count() + 1)) return false;
    const size_t made = log.Count();
    wake();
    if (!log.WaitForCount(made + 1)) return false;
    const std::vector<AttemptClock::time_point> times = log.Times();
    // With 9 attempts made before the wake, this compares times[9] with times[8], the tenth with
    // the ninth.
    if (times[made] - times[made - 1] < PauseAfterAttempt(made)) return true;
  }
  return false;
}

}  // namespace kestrix::test
