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
  // The last one joins the workers. Only the schedulers' entry threads call
  // into the task library, and they have ended by then; a host's own use of
  // it (a thread of the host's known to it) can still keep the workers, and
  // the join is then left to AllJoined.
  ~TaskWorkersUse();
  TaskWorkersUse(const TaskWorkersUse&) = delete;
  TaskWorkersUse& operator=(const TaskWorkersUse&) = delete;

  // Whether no scheduler is left and the workers have been joined; tries the
  // join again where it could not be done. The library may not be unloaded
  // before, since the workers run code of the task library it brought in.
  static bool AllJoined();

 private:
  // oneTBB's default pool has one worker fewer than the processor count (it
  // counts the main thread), so the limit is raised when the arena would not
  // fill otherwise. It stays until the workers are joined: lowered while a
  // worker still leaves the arena, the join would wait for it for ever.
  std::unique_ptr<tbb::global_control> parallelism_;
};

}  // namespace kestrix
