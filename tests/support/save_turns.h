#pragma once
// What shows that a save (or a registry change) waited for nothing: the
// locks a turn is held by, tried without waiting; the time a save took to
// have its turn, which leaves out the disk's flushes, against the bound a
// wait for the turn would last; and, across processes, how many saves had
// their turns at one moment.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace kestrix::test {

// How long a save waits for its turn before it reports that it could not
// have it: whatever waits for a turn that never comes lasts that long.
constexpr std::chrono::milliseconds kSaveTurnBound{3000};

// Whether a lock on the file or folder at `path` can be had at once, now:
// nobody holds one (the lock taken is let go at once).
bool NobodyHoldsTheLockOf(const std::string& path);

// From its making to the first flush of the seam's file operations. A save
// flushes its ".new" first, once it has its turn and has written it: how long
// the save took to have its turn, without the time the disk takes to flush.
// Arms the seam, and clears it when destroyed.
class TimeToFirstFlush {
 public:
  TimeToFirstFlush();
  ~TimeToFirstFlush();
  TimeToFirstFlush(const TimeToFirstFlush&) = delete;
  TimeToFirstFlush& operator=(const TimeToFirstFlush&) = delete;

  // None while no flush has come.
  std::optional<std::chrono::milliseconds> Took() const;

 private:
  const std::chrono::steady_clock::time_point start_;
  std::atomic<std::int64_t> tookMicros_{-1};
};

// A tally the processes of a test share in the file at `path` (made by
// the first): how many of them are inside a flush of a save that has its
// turn, and the most that ever were at once.
class SharedTurnTally {
 public:
  explicit SharedTurnTally(const std::string& path);
  ~SharedTurnTally();
  SharedTurnTally(const SharedTurnTally&) = delete;
  SharedTurnTally& operator=(const SharedTurnTally&) = delete;

  void Enter();
  void Leave();
  int Most() const;

 private:
  struct Counts {
    std::atomic<int> now;
    std::atomic<int> most;
  };
  Counts* counts_ = nullptr;
};

}  // namespace kestrix::test
