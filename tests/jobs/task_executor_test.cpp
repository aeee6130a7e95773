/*
 * Runs tasks through TaskExecutor and checks that each runs once, on a worker, promptly, and that
 * idle workers take over queued work. A task derives from ExecutorTask and sets `run` to a static
 * function, which casts the base pointer back to its own type. The executor is handed pointers to
 * objects the tests own, so a task has to stay alive until it has run. Results come back through
 * atomics or a condition variable, and the waits have deadlines, so a lost task shows as a failure
 * and not as an endless wait.
 */
#include "jobs/task_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "support/thread_count.h"

namespace kestrix {
namespace {

using namespace std::chrono_literals;

using test::SettledThreadCount;
using test::ThreadCount;

// A task tree: each task of depth d > 0 hands over `fanOut` children from
// the worker that runs it. Notes which worker ran each task.
struct TreeTask : ExecutorTask {
  TaskExecutor* executor = nullptr;
  std::vector<TreeTask>* tasks = nullptr;
  // Index into `tasks` of the first of `children` consecutive entries; means nothing while
  // `children` is 0.
  size_t firstChild = 0;
  int children = 0;
  std::atomic<int> runs{0};
  // -2 is neither a worker's index nor the -1 that CurrentWorkerIndex gives outside the workers,
  // so a task that never ran can be told apart.
  int worker = -2;
  std::thread::id thread;
  std::atomic<int>* left = nullptr;

  static void Run(ExecutorTask* base) noexcept {
    auto* task = static_cast<TreeTask*>(base);
    task->runs.fetch_add(1);
    task->worker = TaskExecutor::CurrentWorkerIndex();
    task->thread = std::this_thread::get_id();
    // Handed over together, as a graph hands over the successors one task
    // made ready; odd ones one at a time.
    TaskBatch batch;
    // With six children, 0, 2 and 4 go into the batch and 1, 3 and 5 are submitted at once, so
    // both ways in are used from the same worker.
    for (int c = 0; c < task->children; ++c) {
      TreeTask& child = (*task->tasks)[task->firstChild + c];
      if (c % 2 == 0) {
        batch.Add(&child);
      } else {
        task->executor->Submit(&child);
      }
    }
    task->executor->Submit(batch);
    // Submitting has to leave the batch empty. The check runs on a worker, inside a noexcept
    // function, so it ends the process.
    if (!batch.Empty()) std::abort();
    // Has to come last: once the count reaches zero the test thread reads the plain `worker` and
    // `thread` fields and may destroy the tasks.
    task->left->fetch_sub(1);
  }
};

TEST(TaskExecutorTest, EveryTaskRunsOnceOnTheExecutorsOwnWorkers) {
  constexpr unsigned kWorkers = 4;
  constexpr int kFanOut = 6;
  constexpr int kDepth = 4;  // 1 + 6 + 36 + 216 + 1296 tasks per tree
  TaskExecutor executor(kWorkers);
  EXPECT_EQ(executor.WorkerCount(), kWorkers);
  EXPECT_EQ(TaskExecutor::CurrentWorkerIndex(), -1);
  for (int round = 0; round < 20; ++round) {
    size_t total = 0;
    // Adds up the levels: 1 + 6 + 36 + 216 + 1296 = 1555.
    for (int d = 0, level = 1; d <= kDepth; ++d, level *= kFanOut) total += level;
    // Sized once and never grown, as the executor and the parent tasks hold pointers and indices
    // into it.
    std::vector<TreeTask> tasks(total);
    std::atomic<int> left{static_cast<int>(total)};
    // Lays the tree out level by level: task 0 gets children 1 to 6, task 1 gets 7 to 12, and task
    // 258, the last parent, gets 1549 to 1554. The tasks after it are leaves.
    for (size_t i = 0, next = 1; i < total; ++i) {
      TreeTask& task = tasks[i];
      task.run = &TreeTask::Run;
      task.executor = &executor;
      task.tasks = &tasks;
      task.left = &left;
      if (next < total) {
        task.firstChild = next;
        task.children = kFanOut;
        next += kFanOut;
      }
    }
    executor.Submit(&tasks[0]);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (left.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(left.load(), 0) << "round " << round;
    std::set<std::thread::id> threads;
    for (const TreeTask& task : tasks) {
      ASSERT_EQ(task.runs.load(), 1);
      ASSERT_GE(task.worker, 0);
      ASSERT_LT(task.worker, static_cast<int>(kWorkers));
      threads.insert(task.thread);
    }
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    // An upper bound only, as a worker may find nothing to do in a round.
    EXPECT_LE(threads.size(), kWorkers);
  }
}

// A task hands over children into its own worker's queue and waits until
// each of them runs: only workers that steal can run them.
TEST(TaskExecutorTest, IdleWorkersStealWhatAnotherWorkerQueued) {
  constexpr unsigned kWorkers = 4;
  TaskExecutor executor(kWorkers);
  struct Child : ExecutorTask {
    std::atomic<int>* started;
    std::atomic<bool>* release;
    static void Run(ExecutorTask* base) noexcept {
      auto* child = static_cast<Child*>(base);
      child->started->fetch_add(1);
      while (!child->release->load()) std::this_thread::yield();
    }
  };
  struct Parent : ExecutorTask {
    TaskExecutor* executor;
    Child* children;
    std::atomic<int>* started;
    std::atomic<bool>* release;
    std::atomic<bool> allStarted{false};
    static void Run(ExecutorTask* base) noexcept {
      auto* parent = static_cast<Parent*>(base);
      // Three children for four workers. A child holds its worker until the release and the parent
      // holds the fourth, so all three can have started only if each other worker took one.
      for (unsigned c = 0; c + 1 < kWorkers; ++c) parent->executor->Submit(&parent->children[c]);
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      while (parent->started->load() != int{kWorkers} - 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      // Stored before the release, as the test thread reads it once it sees `release` set.
      parent->allStarted = parent->started->load() == int{kWorkers} - 1;
      // Set after a timeout too; otherwise children that did start would spin on and the executor
      // could not join its workers.
      parent->release->store(true);
    }
  };
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  Child children[kWorkers - 1];
  for (Child& child : children) {
    child.run = &Child::Run;
    child.started = &started;
    child.release = &release;
  }
  Parent parent;
  parent.run = &Parent::Run;
  parent.executor = &executor;
  parent.children = children;
  parent.started = &started;
  parent.release = &release;
  executor.Submit(&parent);
  // Longer than the parent's own 20 seconds, so the parent has given its verdict before this wait
  // runs out.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!release.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(parent.allStarted.load());
}

// Tasks handed over from outside at random moments, just as workers go to
// sleep or have slept a while, each run promptly: no wake-up is lost.
TEST(TaskExecutorTest, ATaskFromOutsideWakesASleepingWorker) {
  struct Signal : ExecutorTask {
    std::mutex lock;
    std::condition_variable ran;
    bool done = false;
    static void Run(ExecutorTask* base) noexcept {
      auto* signal = static_cast<Signal*>(base);
      std::lock_guard guard(signal->lock);
      signal->done = true;
      // Notified under the lock, as the signal lives on the waiting thread's stack: the waiter
      // cannot see `done` and destroy the condition variable before this call is over.
      signal->ran.notify_all();
    }
  };
  std::mt19937 random(7);
  for (unsigned workers : {1u, 3u}) {
    TaskExecutor executor(workers);
    for (int round = 0; round < 300; ++round) {
      // Mostly around the time a worker stops looking and sleeps.
      const int pause = round % 10 == 0 ? 20000 : static_cast<int>(random() % 400);
      // Every tenth round pauses 20 ms, long enough to sleep; the others pause 0 to 399
      // microseconds.
      std::this_thread::sleep_for(std::chrono::microseconds(pause));
      Signal signal;
      signal.run = &Signal::Run;
      executor.Submit(&signal);
      std::unique_lock guard(signal.lock);
      // The task may have run before the lock was taken, so the wait goes by `done` and not by the
      // notification.
      ASSERT_TRUE(signal.ran.wait_for(guard, 10s, [&] { return signal.done; }))
          << workers << " workers, round " << round;
    }
  }
}

TEST(TaskExecutorTest, WorkersStartWithTheExecutorAndAreJoinedWhenItGoes) {
  const int before = ThreadCount();
  {
    TaskExecutor executor(5);
    EXPECT_EQ(SettledThreadCount(before + 5), before + 5);
    std::this_thread::sleep_for(20ms);  // asleep by now
  }
  // The workers were idle when the executor went, so its destructor has to wake them before it can
  // join them.
  EXPECT_EQ(SettledThreadCount(before), before);
}

}  // namespace
}  // namespace kestrix
