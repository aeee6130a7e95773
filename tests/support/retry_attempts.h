#pragma once
// When an engine thread made each attempt of a job that gets no buffer, and
// what the retry rule makes of them: the k-th pause (1-based) lasts
// min(2^(k-1), 50) ms unless a wake ends it, so an attempt that follows the
// one before it sooner than that was woken.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kestrix::test {

using AttemptClock = std::chrono::steady_clock;

class AttemptLog {
 public:
  // On the engine thread, at each attempt.
  void Record();
  size_t Count();
  std::vector<AttemptClock::time_point> Times();
  // Whether `count` attempts were made within `bound` (a bound for a machine
  // many times slower than a quiet one).
  bool WaitForCount(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(30));

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<AttemptClock::time_point> times_;
};

// The pause the rule puts after attempt `k` (1-based) that got no buffer.
std::chrono::milliseconds PauseAfterAttempt(size_t k);

// Which of the first `count` attempts came sooner after the one before it
// than the rule's pause ("" when none, as for attempts none of which was
// woken: no machine makes a pause shorter, however busy).
std::string PausesShorterThanTheRule(const std::vector<AttemptClock::time_point>& times, size_t count);

// Whether a wake, called from another thread while the job pauses its longest
// (at least seven attempts made), brings the next attempt sooner than that
// pause could end. A trial the machine delays past the pause shows nothing
// either way and is tried again, up to `trials` times; a wake that is not
// heard never shows it. Each trial makes one or two more attempts.
bool AWakeCutsTheLongestPauseShort(AttemptLog& log, const std::function<void()>& wake, int trials = 50);

}  // namespace kestrix::test
