#pragma once
// The worker threads of one job scheduler, shared with nothing else in the
// process: they start with it and are joined when it goes.
//
// Each worker has a queue of its own. A task made on a worker goes to the
// back of that worker's queue, and the worker takes its next task from the
// back again, so a chain of dependent tasks stays on the thread whose caches
// hold its data; idle workers steal from the front of the others' queues.
// Tasks from any other thread go to the executor's inbox. An idle worker
// looks for work for a short while, then sleeps until a task arrives.
//
// Tasks are linked through themselves: handing one over never allocates and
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

class TaskExecutor {
 public:
  // Throws std::system_error when a worker cannot be started (those that
  // were are joined first), std::bad_alloc when its records cannot be had.
  explicit TaskExecutor(unsigned workers);
  // Joins the workers. Every task handed over must have run by then.
  ~TaskExecutor();
  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  // Runs task->run(task) on one of the workers. The task must stay valid,
  // and in no other queue, until it runs.
  void Submit(ExecutorTask* task) noexcept;

  unsigned WorkerCount() const { return workerCount_; }
  // The calling thread's worker index in its executor, -1 on any other
  // thread.
  static int CurrentWorkerIndex() noexcept;

 private:
  class Queue;
  void Work(unsigned index) noexcept;
  ExecutorTask* Take(unsigned index, uint32_t& seed) noexcept;
  ExecutorTask* TakeOrSleep(unsigned index, uint32_t& seed) noexcept;
  // Whether the worker slept (false: work arrived or the executor stops).
  bool Sleep(unsigned index) noexcept;
  void WakeOne() noexcept;
  static void Wake(Queue& sleeper) noexcept;
  void Stop() noexcept;

  unsigned workerCount_ = 0;
  std::unique_ptr<Queue[]> queues_;  // one per worker, then the inbox
  std::atomic<int64_t> queued_{0};   // tasks in all queues
  std::atomic<int> idleCount_{0};    // idle_.size(), readable without the lock
  std::atomic<bool> stop_{false};
  std::mutex sleepLock_;
  std::vector<unsigned> idle_;  // sleeping workers, under sleepLock_
  std::vector<std::thread> threads_;
};

}  // namespace kestrix
