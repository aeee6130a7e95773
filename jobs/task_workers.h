#pragma once
// The task library's worker threads serve every job scheduler of the
// process: they start with the first scheduler and are joined when the last
// one goes, so that no thread of this library outlives its last codec.
#include <oneapi/tbb/global_control.h>

#include <memory>

namespace kestrix {

// Held by each job scheduler for its whole life, before its arena of
// `workers` threads exists and until that arena is gone.
class TaskWorkersUse {
 public:
  explicit TaskWorkersUse(unsigned workers);
  // The last one joins the workers, unless another thread (a host's own use
  // of the task library) still holds them; they then end with that use.
  ~TaskWorkersUse();
  TaskWorkersUse(const TaskWorkersUse&) = delete;
  TaskWorkersUse& operator=(const TaskWorkersUse&) = delete;

  // Before a scheduler's call into the task library from a thread that is
  // not one of its workers: notes whether the call makes the thread known
  // to the library. Only such a thread, or one it does not know, is taken
  // out of it again when the workers are joined; a host's thread that came
  // in by itself may be inside an arena of its own.
  static void NoteEntry() noexcept;

 private:
  // oneTBB's default pool has one worker fewer than the processor count (it
  // counts the main thread), so the limit is raised when the arena would not
  // fill otherwise. It stays until the workers are joined: lowered while a
  // worker still leaves the arena, the join would wait for it for ever.
  std::unique_ptr<tbb::global_control> parallelism_;
};

}  // namespace kestrix
