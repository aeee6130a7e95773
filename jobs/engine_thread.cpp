#include "jobs/engine_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process_object.h"

namespace kestrix {
namespace {

thread_local const void* t_owner = nullptr;
std::atomic<int> g_owners{0};

struct ReaperCount {
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  std::atomic<bool> ended{false};  // set under the lock

  // Unloading the library with a reaper still running would pull its code
  // out from under it.
  ~ReaperCount() {
    std::unique_lock guard(lock);
    done.wait(guard, [this] { return running == 0; });
  }
};

ReaperCount& Reapers() {
  static ProcessObject<ReaperCount> reapers;
  return *reapers;
}

}  // namespace

EngineOwnerMark::EngineOwnerMark() noexcept { g_owners.fetch_add(1, std::memory_order_relaxed); }

EngineOwnerMark::~EngineOwnerMark() { g_owners.fetch_sub(1, std::memory_order_release); }

bool EngineOwnersAlive() noexcept { return g_owners.load(std::memory_order_acquire) != 0; }

void MarkEngineThread(const void* owner) { t_owner = owner; }

bool IsEngineThreadOf(const void* owner) { return owner != nullptr && t_owner == owner; }

bool HandToReaper(std::function<void()> destroy) {
  ReaperCount& reapers = Reapers();
  {
    std::lock_guard guard(reapers.lock);
    if (reapers.ended) return false;
    ++reapers.running;
  }
  try {
    std::thread([&reapers, destroy = std::move(destroy)] {
      destroy();
      std::lock_guard guard(reapers.lock);
      --reapers.running;
      reapers.done.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard guard(reapers.lock);
    --reapers.running;
    reapers.done.notify_all();
    return false;
  }
}

bool ReapersRunning() {
  ReaperCount& reapers = Reapers();
  std::lock_guard guard(reapers.lock);
  return reapers.running != 0;
}

void EndDestructions() {
  ReaperCount& reapers = Reapers();
  std::unique_lock guard(reapers.lock);
  reapers.ended = true;
  reapers.done.wait(guard, [&reapers] { return reapers.running == 0; });
}

bool DestructionsEnded() { return Reapers().ended; }

void WaitForReapers() {
  ReaperCount& reapers = Reapers();
  std::unique_lock guard(reapers.lock);
  reapers.done.wait(guard, [&reapers] { return reapers.running == 0; });
}

}  // namespace kestrix
