#include "jobs/task_workers.h"

#include <oneapi/tbb/task_arena.h>

#include <mutex>
#include <new>

#include "platform/process_object.h"

namespace kestrix {
namespace {

thread_local bool t_enteredThroughScheduler = false;

bool KnownToTaskLibrary() {
  return tbb::this_task_arena::current_thread_index() != tbb::task_arena::not_initialized;
}

struct TaskWorkers {
  std::mutex lock;
  int users = 0;
  tbb::task_scheduler_handle handle;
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
  ++workers.users;
}

TaskWorkersUse::~TaskWorkersUse() {
  TaskWorkers& workers = Workers();
  std::lock_guard guard(workers.lock);
  if (--workers.users != 0 || !workers.handle) return;
  if (!KnownToTaskLibrary() || t_enteredThroughScheduler) {
    // Waits for the workers to end; fails while another thread still uses
    // the library, which then ends them with its last use.
    tbb::finalize(workers.handle, std::nothrow);
    t_enteredThroughScheduler = false;
  } else {
    workers.handle.release();
  }
}

void TaskWorkersUse::NoteEntry() noexcept {
  if (!KnownToTaskLibrary()) t_enteredThroughScheduler = true;
}

}  // namespace kestrix
