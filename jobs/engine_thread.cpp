#include "jobs/engine_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "platform/fork_handlers.h"
#include "platform/process_object.h"

namespace kestrix {
namespace {

thread_local const void* t_owner = nullptr;
std::atomic<int> g_owners{0};

// A thread counts as running until it is joined: after it counts itself
// finished it still returns through the thread's start, code of this library.
struct LibraryThreads {
  struct Entry {
    std::thread thread;
    bool finished = false;
    // Started in the process this one was forked from: no such thread runs
    // here, so it is neither waited for nor joined, and the library stays.
    bool inherited = false;
  };

  LibraryThreads();
  // Unloading the library with one of its threads still running would pull
  // its code out from under it. Reached only once none runs.
  ~LibraryThreads();

  std::mutex lock;
  std::condition_variable done;
  std::list<Entry> threads;
  std::atomic<bool> ended{false};  // set under the lock

  bool AllFinished() const {
    for (const Entry& entry : threads) {
      if (!entry.finished && !entry.inherited) return false;
    }
    return true;
  }
  // Under the lock. A finished thread has only its return left, and takes
  // the lock no more, so each join is short. That return runs the host's
  // thread-local destructors, which may exit the process: the thread is then
  // the caller, and is not joined by itself.
  void JoinFinished() {
    for (auto entry = threads.begin(); entry != threads.end();) {
      if (!entry->finished || entry->inherited || entry->thread.get_id() == std::this_thread::get_id()) {
        ++entry;
        continue;
      }
      entry->thread.join();
      entry = threads.erase(entry);
    }
  }
  void WaitForAll(std::unique_lock<std::mutex>& guard) {
    done.wait(guard, [this] { return AllFinished(); });
    JoinFinished();
  }
};

// A fork copies the table, not its threads; it is taken whole, under its
// lock, so that the child finds it consistent and unlocked.
std::atomic<LibraryThreads*> g_fork_table{nullptr};

void LockForFork() {
  if (LibraryThreads* table = g_fork_table.load()) table->lock.lock();
}

void UnlockInParent() {
  if (LibraryThreads* table = g_fork_table.load()) table->lock.unlock();
}

void AdoptInChild() {
  if (LibraryThreads* table = g_fork_table.load()) {
    for (LibraryThreads::Entry& entry : table->threads) entry.inherited = true;
    table->lock.unlock();
  }
}

LibraryThreads::LibraryThreads() {
  g_fork_table.store(this);
  platform::CallAroundFork(&LockForFork, &UnlockInParent, &AdoptInChild);
}

LibraryThreads::~LibraryThreads() {
  std::unique_lock guard(lock);
  WaitForAll(guard);
  g_fork_table.store(nullptr);
}

LibraryThreads& Threads() {
  static ProcessObject<LibraryThreads> threads;
  return *threads;
}

// For tests: how long a library thread waits after it counts itself
// finished, as a loaded machine may make it.
std::chrono::milliseconds LingerAfterFinishing() {
  const char* text = std::getenv("KESTRIX_TEST_THREAD_LINGER_MS");
  return std::chrono::milliseconds(text ? std::strtol(text, nullptr, 10) : 0);
}

}  // namespace

EngineOwnerMark::EngineOwnerMark() noexcept { g_owners.fetch_add(1, std::memory_order_relaxed); }

EngineOwnerMark::~EngineOwnerMark() { g_owners.fetch_sub(1, std::memory_order_release); }

bool EngineOwnersAlive() noexcept { return g_owners.load(std::memory_order_acquire) != 0; }

void MarkEngineThread(const void* owner) { t_owner = owner; }

bool IsEngineThreadOf(const void* owner) { return owner != nullptr && t_owner == owner; }

bool StartLibraryThread(std::function<void()> work) {
  LibraryThreads& threads = Threads();
  const std::chrono::milliseconds linger = LingerAfterFinishing();
  std::lock_guard guard(threads.lock);
  if (threads.ended) return false;
  threads.JoinFinished();
  try {
    LibraryThreads::Entry& entry = threads.threads.emplace_back();
    try {
      // The entry is filled under the lock, which the thread takes before it
      // marks it finished.
      entry.thread = std::thread([&threads, &entry, linger, work = std::move(work)] {
        work();
        {
          std::lock_guard guard(threads.lock);
          entry.finished = true;
          threads.done.notify_all();
        }
        if (linger.count() > 0) std::this_thread::sleep_for(linger);
      });
    } catch (...) {
      threads.threads.pop_back();
      throw;
    }
    return true;
  } catch (const std::exception&) {
    return false;  // no thread, or no room to note one
  }
}

bool LibraryThreadsRunning() {
  LibraryThreads& threads = Threads();
  std::lock_guard guard(threads.lock);
  threads.JoinFinished();
  return !threads.threads.empty();
}

void EndDestructions() {
  LibraryThreads& threads = Threads();
  std::lock_guard guard(threads.lock);
  threads.ended = true;
}

bool DestructionsEnded() { return Threads().ended; }

void WaitForLibraryThreads() {
  LibraryThreads& threads = Threads();
  std::unique_lock guard(threads.lock);
  threads.WaitForAll(guard);
}

}  // namespace kestrix
