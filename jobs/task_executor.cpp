#include "jobs/task_executor.h"

#include <pthread.h>
#include <sched.h>

#include <immintrin.h>

#include <algorithm>
#include <system_error>

namespace kestrix {
namespace {

struct WorkerIdentity {
  const TaskExecutor* executor = nullptr;
  unsigned index = 0;
};
thread_local WorkerIdentity t_worker;

// Some tens of microseconds of looking for work before a worker sleeps: a
// frame's next tasks usually come sooner, and waking a sleeper takes longer.
constexpr int kSpinRounds = 512;
// A steal takes half of the victim's queue, up to this many tasks.
constexpr size_t kMaxStolen = 32;
// A hand-over wakes at most this many sleepers, and so does each worker woken
// that finds a task while more wait: the wakes spread over the workers as a
// tree. Each wake is a system call that costs its caller microseconds (more
// in a virtual machine); made all by the worker that handed tasks over, they
// would hold up that worker's own next task.
constexpr size_t kWakesPerHandOver = 2;

// A queue is held for a few instructions at a time; a thread that waited
// for it in the kernel would cost more than the whole hand-over.
class SpinLock {
 public:
  void lock() noexcept {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire);) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins < 64) {
          _mm_pause();
        } else {
          sched_yield();  // the holder may have been descheduled
        }
      }
    }
  }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

uint32_t NextRandom(uint32_t& seed) noexcept {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

}  // namespace

ExecutorTask* TaskBatch::TakeFirst() noexcept {
  ExecutorTask* task = first_;
  first_ = task->next;
  (first_ ? first_->previous : last_) = nullptr;
  task->next = nullptr;
  --count_;
  return task;
}

// A worker's queue (or the inbox), and the worker's place to sleep.
class alignas(64) TaskExecutor::Queue {
 public:
  // Empties the batch.
  void PushBack(TaskBatch& batch) noexcept {
    std::lock_guard guard(lock_);
    batch.first_->previous = tail_;
    (tail_ ? tail_->next : head_) = batch.first_;
    tail_ = batch.last_;
    // Paired with a sleeper's look at the sizes once it counts as idle:
    // either it sees these tasks, or the submitter sees it idle.
    size_.store(size_.load(std::memory_order_relaxed) + static_cast<int64_t>(batch.count_),
                std::memory_order_seq_cst);
    batch = TaskBatch{};
  }
  ExecutorTask* PopBack() noexcept {
    if (Size() == 0) return nullptr;
    std::lock_guard guard(lock_);
    ExecutorTask* task = tail_;
    if (task) Unlink(task);
    return task;
  }
  ExecutorTask* PopFront() noexcept {
    if (Size() == 0) return nullptr;
    std::lock_guard guard(lock_);
    ExecutorTask* task = head_;
    if (task) Unlink(task);
    return task;
  }
  // Moves half of the tasks (at least one, at most kMaxStolen) from the
  // front into `stolen`.
  void StealHalf(TaskBatch& stolen) noexcept {
    if (Size() == 0) return;
    std::lock_guard guard(lock_);
    const int64_t size = size_.load(std::memory_order_relaxed);
    const size_t count = std::min<size_t>(static_cast<size_t>(size + 1) / 2, kMaxStolen);
    for (size_t i = 0; i < count; ++i) {
      ExecutorTask* task = head_;
      Unlink(task);
      stolen.Add(task);
    }
  }
  int64_t Size(std::memory_order order = std::memory_order_relaxed) const noexcept { return size_.load(order); }

  // 1 while the worker sleeps; the waker stores 0 and wakes it.
  std::atomic<uint32_t> asleep{0};

 private:
  void Unlink(ExecutorTask* task) noexcept {
    (task->previous ? task->previous->next : head_) = task->next;
    (task->next ? task->next->previous : tail_) = task->previous;
    task->previous = task->next = nullptr;
    size_.store(size_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }

  SpinLock lock_;
  ExecutorTask* head_ = nullptr;
  ExecutorTask* tail_ = nullptr;
  std::atomic<int64_t> size_{0};  // written under the lock; a hint without it
};

TaskExecutor::TaskExecutor(unsigned workers)
    : workerCount_(workers ? workers : 1), queues_(std::make_unique<Queue[]>(workerCount_ + 1)) {
  idle_.reserve(workerCount_);
  threads_.reserve(workerCount_);
  try {
    for (unsigned i = 0; i < workerCount_; ++i) threads_.emplace_back([this, i] { Work(i); });
  } catch (...) {
    Stop();
    throw;
  }
}

TaskExecutor::~TaskExecutor() { Stop(); }

void TaskExecutor::Stop() noexcept {
  {
    std::lock_guard guard(sleepLock_);
    stop_.store(true, std::memory_order_relaxed);
    for (unsigned index : idle_) Wake(queues_[index]);
    idle_.clear();
    idleCount_.store(0, std::memory_order_relaxed);
  }
  for (std::thread& thread : threads_) thread.join();
}

int TaskExecutor::CurrentWorkerIndex() noexcept {
  return t_worker.executor ? static_cast<int>(t_worker.index) : -1;
}

void TaskExecutor::Submit(TaskBatch& batch) noexcept {
  if (batch.Empty()) return;
  const size_t count = batch.Count();
  const bool fromWorker = t_worker.executor == this;
  queues_[fromWorker ? t_worker.index : workerCount_].PushBack(batch);
  if (idleCount_.load(std::memory_order_seq_cst) != 0) Wake(count);
}

void TaskExecutor::Wake(Queue& sleeper) noexcept {
  sleeper.asleep.store(0, std::memory_order_release);
  sleeper.asleep.notify_one();
}

// Wakes up to `count` sleeping workers, kWakesPerHandOver at the most.
void TaskExecutor::Wake(size_t count) noexcept {
  unsigned woken[kWakesPerHandOver];
  size_t taken = 0;
  {
    std::lock_guard guard(sleepLock_);
    for (count = std::min(count, kWakesPerHandOver); taken < count && !idle_.empty(); ++taken) {
      woken[taken] = idle_.back();
      idle_.pop_back();
    }
    idleCount_.store(static_cast<int>(idle_.size()), std::memory_order_relaxed);
  }
  // Taken off the idle list under the lock, after each marked itself asleep.
  for (size_t i = 0; i < taken; ++i) Wake(queues_[woken[i]]);
}

void TaskExecutor::Work(unsigned index) noexcept {
  t_worker = WorkerIdentity{this, index};
  pthread_setname_np(pthread_self(), "kestrix-worker");
  uint32_t seed = 0x9E3779B9u * (index + 1);
  while (ExecutorTask* task = TakeOrSleep(index, seed)) task->run(task);
}

bool TaskExecutor::AnyQueued() const noexcept {
  for (unsigned i = 0; i <= workerCount_; ++i) {
    if (queues_[i].Size(std::memory_order_seq_cst) != 0) return true;
  }
  return false;
}

ExecutorTask* TaskExecutor::Take(unsigned index, uint32_t& seed) noexcept {
  if (ExecutorTask* task = queues_[index].PopBack()) return task;
  if (ExecutorTask* task = queues_[workerCount_].PopFront()) return task;
  if (workerCount_ < 2) return nullptr;
  const unsigned first = NextRandom(seed) % workerCount_;
  for (unsigned i = 0; i < workerCount_; ++i) {
    const unsigned victim = (first + i) % workerCount_;
    if (victim == index) continue;
    TaskBatch stolen;
    queues_[victim].StealHalf(stolen);
    if (stolen.Empty()) continue;
    ExecutorTask* task = stolen.TakeFirst();
    Submit(stolen);  // the rest to this worker's own queue, for others to steal
    return task;
  }
  return nullptr;
}

ExecutorTask* TaskExecutor::TakeOrSleep(unsigned index, uint32_t& seed) noexcept {
  for (bool woken = false;; woken = true) {
    for (int round = 0; round < kSpinRounds; ++round) {
      if (ExecutorTask* task = Take(index, seed)) {
        if (woken && idleCount_.load(std::memory_order_seq_cst) != 0 && AnyQueued()) Wake(kWakesPerHandOver);
        return task;
      }
      if (stop_.load(std::memory_order_relaxed)) return nullptr;
      _mm_pause();
    }
    Sleep(index);
  }
}

void TaskExecutor::Sleep(unsigned index) noexcept {
  Queue& self = queues_[index];
  {
    std::lock_guard guard(sleepLock_);
    if (stop_.load(std::memory_order_relaxed)) return;
    idle_.push_back(index);
    idleCount_.store(static_cast<int>(idle_.size()), std::memory_order_seq_cst);
    if (AnyQueued()) {
      // A task came between the last look and the registration.
      idle_.pop_back();
      idleCount_.store(static_cast<int>(idle_.size()), std::memory_order_relaxed);
      return;
    }
    self.asleep.store(1, std::memory_order_relaxed);
  }
  while (self.asleep.load(std::memory_order_acquire) != 0) self.asleep.wait(1, std::memory_order_acquire);
}

}  // namespace kestrix
