#include "jobs/engine_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "platform/fork_handlers.h"
#include "platform/joinable_thread.h"
#include "platform/process_object.h"

namespace kestrix {
namespace {

thread_local const void* t_owner = nullptr;

// A thread counts as running until it is joined: after it counts itself
// finished it still returns through the thread's start, code of this library,
// and runs the host's thread-local destructors, which may do anything a host
// may (wait for a host lock, exit, fork, call into the library). So no join
// waits under the table's lock, and only waits at all where nothing else can
// end the thread (WaitForLibraryThreads).
struct LibraryThreads {
  struct Entry {
    platform::JoinableThread thread;
    std::function<void()> work;  // run, then let go of, on the thread
    bool finished = false;
    // Started in the process this one was forked from, and running there at
    // the fork: no such thread runs here, so it is neither waited for nor
    // joined, and the library stays.
    bool inherited = false;
  };
  using Table = std::list<Entry>;

  LibraryThreads();
  // Unloading the library with one of its threads still running would pull
  // its code out from under it: reached only once none is left.
  ~LibraryThreads();

  std::mutex lock;
  std::condition_variable done;
  Table threads;
  // Entries taken out of the table to be joined outside the lock: they
  // still count.
  std::size_t joining = 0;
  std::atomic<bool> ended{false};  // set under the lock

  bool AllFinished() const {
    for (const Entry& entry : threads) {
      if (!entry.finished && !entry.inherited) return false;
    }
    return true;
  }
  bool AnyLeft() const { return !threads.empty() || joining != 0; }
  // Under the lock: the finished entries another thread may join. A thread
  // is never joined by itself.
  Table TakeFinished() {
    Table taken;
    for (auto entry = threads.begin(); entry != threads.end();) {
      const auto next = std::next(entry);
      if (entry->finished && !entry->inherited && !entry->thread.IsCallingThread()) {
        taken.splice(taken.end(), threads, entry);
      }
      entry = next;
    }
    joining += taken.size();
    return taken;
  }
  // Under the lock again: what could not be joined yet goes back.
  void PutBack(Table& taken, std::size_t count) {
    joining -= count;
    threads.splice(threads.end(), taken);
    done.notify_all();
  }
  // Joins the finished threads that have ended, waiting for none.
  void JoinEnded() {
    Table taken;
    std::size_t count = 0;
    {
      std::lock_guard guard(lock);
      taken = TakeFinished();
      count = taken.size();
    }
    if (count == 0) return;
    taken.remove_if([](Entry& entry) { return entry.thread.TryJoin(); });
    std::lock_guard guard(lock);
    PutBack(taken, count);
  }
  void WaitForAll() {
    std::unique_lock guard(lock);
    for (;;) {
      done.wait(guard, [this] { return joining == 0 && AllFinished(); });
      Table taken = TakeFinished();
      const std::size_t count = taken.size();
      if (count == 0) return;
      guard.unlock();
      for (Entry& entry : taken) entry.thread.Join();
      taken.clear();
      guard.lock();
      PutBack(taken, count);
    }
  }

  static void* Run(void* argument);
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

// A thread that had counted itself finished at the fork has only its return
// left, which it makes in the parent: the child drops it. One still running
// there is kept as inherited. Entries being joined at the fork were finished.
void AdoptInChild() {
  if (LibraryThreads* table = g_fork_table.load()) {
    table->threads.remove_if([](const LibraryThreads::Entry& entry) { return entry.finished; });
    for (LibraryThreads::Entry& entry : table->threads) entry.inherited = true;
    table->joining = 0;
    table->lock.unlock();
  }
}

LibraryThreads::LibraryThreads() {
  g_fork_table.store(this);
  platform::CallAroundFork(&LockForFork, &UnlockInParent, &AdoptInChild);
}

LibraryThreads::~LibraryThreads() {
  WaitForAll();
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

void MarkEngineThread(const void* owner) { t_owner = owner; }

bool IsEngineThreadOf(const void* owner) { return owner != nullptr && t_owner == owner; }

// The entry stays in the table (or in a joiner's list) until its thread is
// joined.
void* LibraryThreads::Run(void* argument) {
  auto& entry = *static_cast<Entry*>(argument);
  LibraryThreads& threads = Threads();
  {
    std::function<void()> work = std::move(entry.work);
    work();
  }
  {
    std::lock_guard guard(threads.lock);
    entry.finished = true;
    threads.done.notify_all();
  }
  const std::chrono::milliseconds linger = LingerAfterFinishing();
  if (linger.count() > 0) std::this_thread::sleep_for(linger);
  return nullptr;
}

bool StartLibraryThread(std::function<void()> work) {
  LibraryThreads& threads = Threads();
  threads.JoinEnded();
  std::lock_guard guard(threads.lock);
  if (threads.ended) return false;
  try {
    LibraryThreads::Entry& entry = threads.threads.emplace_back();
    entry.work = std::move(work);
    // The entry is filled under the lock, which the thread takes before it
    // marks it finished.
    if (entry.thread.Start(&LibraryThreads::Run, &entry)) return true;
    threads.threads.pop_back();
    return false;  // no thread
  } catch (const std::exception&) {
    return false;  // no room to note one
  }
}

bool LibraryThreadsRunning() {
  LibraryThreads& threads = Threads();
  threads.JoinEnded();
  return LibraryThreadsLeft();
}

bool LibraryThreadsLeft() {
  LibraryThreads& threads = Threads();
  std::lock_guard guard(threads.lock);
  return threads.AnyLeft();
}

void EndDestructions() {
  LibraryThreads& threads = Threads();
  std::lock_guard guard(threads.lock);
  threads.ended = true;
}

bool DestructionsEnded() { return Threads().ended; }

void WaitForLibraryThreads() { Threads().WaitForAll(); }

void InitialiseLibraryThreads() noexcept { Threads(); }

}  // namespace kestrix
