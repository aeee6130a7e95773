#pragma once
// The worker threads of one job scheduler, shared with nothing else in the
// process: they start with it and are joined when it goes.
//
// Each worker has a queue of its own. Tasks made on a worker go to the back
// of that worker's queue, and the worker takes its next task from the back
// again, so a chain of dependent tasks stays on the thread whose caches hold
// its data; an idle worker steals half of another's queue from the front.
// Tasks from any other thread go to the executor's inbox. An idle worker
// looks for work for a short while, then sleeps until a task arrives; a
// hand-over wakes a few sleepers, and those that find work wake more.
//
// Tasks are linked through themselves: handing them over never allocates and
// cannot fail.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrix {

struct ExecutorTask {
  void (*run)(ExecutorTask* task) noexcept = nullptr;
  ExecutorTask* previous = nullptr;
  ExecutorTask* next = nullptr;
};

// Tasks handed over together, in the order they were added.
class TaskBatch {
 public:
  void Add(ExecutorTask* task) noexcept {
    task->next = nullptr;
    task->previous = last_;
    (last_ ? last_->next : first_) = task;
    last_ = task;
    ++count_;
  }
  bool Empty() const noexcept { return count_ == 0; }
  size_t Count() const noexcept { return count_; }
  // Not on an empty batch.
  ExecutorTask* TakeFirst() noexcept;

 private:
  friend class TaskExecutor;
  ExecutorTask* first_ = nullptr;
  ExecutorTask* last_ = nullptr;
  size_t count_ = 0;
};

class TaskExecutor {
 public:
  // Throws std::system_error when a worker cannot be started (those that
  // were are joined first), std::bad_alloc when its records cannot be had.
  explicit TaskExecutor(unsigned workers);
  // Joins the workers. Every task handed over must have run by then.
  ~TaskExecutor();
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  // Runs task->run(task) on one of the workers for every task of the batch,
  // and empties it. Each task must stay valid, and in no other batch or
  // queue, until it runs.
  void Submit(TaskBatch& batch) noexcept;
  void Submit(ExecutorTask* task) noexcept {
    TaskBatch batch;
    batch.Add(task);
    Submit(batch);
  }

  unsigned WorkerCount() const { return workerCount_; }
  // The calling thread's worker index in its executor, -1 on any other
  // thread.
  static int CurrentWorkerIndex() noexcept;

 private:
  class Queue;
  void Work(unsigned index) noexcept;
  ExecutorTask* Take(unsigned index, uint32_t& seed) noexcept;
  ExecutorTask* TakeOrSleep(unsigned index, uint32_t& seed) noexcept;
  bool AnyQueued() const noexcept;
  void Sleep(unsigned index) noexcept;
  void Wake(size_t count) noexcept;
  static void Wake(Queue& sleeper) noexcept;
  void Stop() noexcept;

  unsigned workerCount_ = 0;
  std::unique_ptr<Queue[]> queues_;  // one per worker, then the inbox
  std::atomic<int> idleCount_{0};    // idle_.size(), readable without the lock
  std::atomic<bool> stop_{false};
  std::mutex sleepLock_;
  std::vector<unsigned> idle_;  // sleeping workers, under sleepLock_
  std::vector<std::thread> threads_;
};

}  // namespace kestrix
