#include "jobs/task_workers.h"

#include <oneapi/tbb/task_arena.h>

#include <mutex>
#include <new>

#include "platform/process_object.h"

namespace kestrix {
namespace {

// A thread of the host's inside an arena of its own may not join the
// workers (the task library fails there); one it does not know may.
bool KnownToTaskLibrary() {
  return tbb::this_task_arena::current_thread_index() != tbb::task_arena::not_initialized;
}

struct TaskWorkers {
  std::mutex lock;
  int users = 0;
  tbb::task_scheduler_handle handle;
  bool joinPending = false;  // the last use has gone, the workers may not have
  std::unique_ptr<tbb::global_control> parallelism;  // the last use's, until the join

  // Under the lock, with no use left. The join fails while another thread
  // is known to the task library; the workers then stay with that thread.
  void Join() {
    if (KnownToTaskLibrary()) return;
    if (!handle) handle = tbb::task_scheduler_handle(tbb::attach{});
    joinPending = !tbb::finalize(handle, std::nothrow);
    if (!joinPending) parallelism.reset();
  }
};

TaskWorkers& Workers() {
  static ProcessObject<TaskWorkers> workers;
  return *workers;
}

std::unique_ptr<tbb::global_control> RaisedParallelism(unsigned workers) {
  const size_t current = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  if (current > workers) return nullptr;
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, workers + 1);
}

}  // namespace

TaskWorkersUse::TaskWorkersUse(unsigned workerCount) : parallelism_(RaisedParallelism(workerCount)) {
  TaskWorkers& workers = Workers();
  std::lock_guard guard(workers.lock);
  if (!workers.handle) workers.handle = tbb::task_scheduler_handle(tbb::attach{});
  workers.joinPending = false;
  ++workers.users;
}

TaskWorkersUse::~TaskWorkersUse() {
  TaskWorkers& workers = Workers();
  std::lock_guard guard(workers.lock);
  if (--workers.users != 0) return;
  if (parallelism_) workers.parallelism = std::move(parallelism_);
  workers.joinPending = true;
  workers.Join();
}

bool TaskWorkersUse::AllJoined() {
  TaskWorkers& workers = Workers();
  std::lock_guard guard(workers.lock);
  if (workers.users != 0) return false;
  if (workers.joinPending) workers.Join();
  return !workers.joinPending;
}

}  // namespace kestrix
