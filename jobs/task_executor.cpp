#include "jobs/task_executor.h"

#include <pthread.h>
#include <sched.h>

#include <immintrin.h>

#include <system_error>

namespace kestrix {
namespace {

struct WorkerIdentity {
  const TaskExecutor* executor = nullptr;
  unsigned index = 0;
};
thread_local WorkerIdentity t_worker;

// About 50 µs of looking for work before a worker sleeps: a frame's next
// tasks usually come sooner, and a sleeping worker takes longer to wake.
constexpr int kSpinRounds = 1024;

// A queue is held for a few instructions at a time; a thread that waited
// for it in the kernel would cost more than the whole hand-over.
class SpinLock {
 public:
  void lock() noexcept {
    for (int spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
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

// A worker's queue (or the inbox), and the worker's place to sleep.
class alignas(64) TaskExecutor::Queue {
 public:
  void PushBack(ExecutorTask* task) noexcept {
    std::lock_guard guard(lock_);
    task->next = nullptr;
    task->previous = tail_;
    if (tail_) {
      tail_->next = task;
    } else {
      head_ = task;
    }
    tail_ = task;
    size_.store(size_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  ExecutorTask* PopBack() noexcept {
    if (size_.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard guard(lock_);
    ExecutorTask* task = tail_;
    if (task) Unlink(task);
    return task;
  }
  ExecutorTask* PopFront() noexcept {
    if (size_.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard guard(lock_);
    ExecutorTask* task = head_;
    if (task) Unlink(task);
    return task;
  }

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

void TaskExecutor::Wake(Queue& sleeper) noexcept {
  sleeper.asleep.store(0, std::memory_order_release);
  sleeper.asleep.notify_one();
}

int TaskExecutor::CurrentWorkerIndex() noexcept {
  return t_worker.executor ? static_cast<int>(t_worker.index) : -1;
}

void TaskExecutor::Submit(ExecutorTask* task) noexcept {
  const bool fromWorker = t_worker.executor == this;
  queues_[fromWorker ? t_worker.index : workerCount_].PushBack(task);
  // Paired with the sleeper's registration and its look at the count: either
  // the sleeper sees this task, or this sees the sleeper.
  queued_.fetch_add(1, std::memory_order_seq_cst);
  if (idleCount_.load(std::memory_order_seq_cst) != 0) WakeOne();
}

void TaskExecutor::WakeOne() noexcept {
  unsigned index;
  {
    std::lock_guard guard(sleepLock_);
    if (idle_.empty()) return;
    index = idle_.back();
    idle_.pop_back();
    idleCount_.store(static_cast<int>(idle_.size()), std::memory_order_relaxed);
  }
  // Taken off the idle list under the lock, after it marked itself asleep.
  Wake(queues_[index]);
}

void TaskExecutor::Work(unsigned index) noexcept {
  t_worker = WorkerIdentity{this, index};
  pthread_setname_np(pthread_self(), "kestrix-worker");
  uint32_t seed = 0x9E3779B9u * (index + 1);
  while (ExecutorTask* task = TakeOrSleep(index, seed)) task->run(task);
}

ExecutorTask* TaskExecutor::Take(unsigned index, uint32_t& seed) noexcept {
  ExecutorTask* task = queues_[index].PopBack();
  if (!task) task = queues_[workerCount_].PopFront();
  if (!task && workerCount_ > 1) {
    const unsigned first = NextRandom(seed) % workerCount_;
    for (unsigned i = 0; i < workerCount_ && !task; ++i) {
      const unsigned victim = (first + i) % workerCount_;
      if (victim != index) task = queues_[victim].PopFront();
    }
  }
  if (task) queued_.fetch_sub(1, std::memory_order_relaxed);
  return task;
}

ExecutorTask* TaskExecutor::TakeOrSleep(unsigned index, uint32_t& seed) noexcept {
  for (;;) {
    for (int round = 0; round < kSpinRounds; ++round) {
      if (queued_.load(std::memory_order_acquire) > 0) {
        if (ExecutorTask* task = Take(index, seed)) return task;
      } else if (stop_.load(std::memory_order_relaxed)) {
        return nullptr;
      }
      _mm_pause();
    }
    Sleep(index);
  }
}

bool TaskExecutor::Sleep(unsigned index) noexcept {
  Queue& self = queues_[index];
  {
    std::lock_guard guard(sleepLock_);
    if (stop_.load(std::memory_order_relaxed)) return false;
    idle_.push_back(index);
    idleCount_.store(static_cast<int>(idle_.size()), std::memory_order_seq_cst);
    if (queued_.load(std::memory_order_seq_cst) > 0) {
      // A task came between the last look and the registration.
      idle_.pop_back();
      idleCount_.store(static_cast<int>(idle_.size()), std::memory_order_relaxed);
      return false;
    }
    self.asleep.store(1, std::memory_order_relaxed);
  }
  while (self.asleep.load(std::memory_order_acquire) != 0) self.asleep.wait(1, std::memory_order_acquire);
  return true;
}

}  // namespace kestrix
