/*
 * Hands one call at a time to the object's own thread: RunErased posts it under lock_, Serve runs
 * it with the lock released, and a cleared call_ tells the caller it is done.
 */
#include "jobs/task_library_entry.h"

#include <utility>

namespace kestrix {

TaskLibraryEntry::TaskLibraryEntry() : thread_([this] { Serve(); }) {}

TaskLibraryEntry::~TaskLibraryEntry() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void TaskLibraryEntry::RunErased(void (*call)(void*), void* target) {
  // Held until the result is taken, so a second caller cannot overwrite call_ or thrown_.
  std::lock_guard caller(callers_);
  std::unique_lock guard(lock_);
  call_ = call;
  target_ = target;
  changed_.notify_all();
  changed_.wait(guard, [this] { return call_ == nullptr; });
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void TaskLibraryEntry::Serve() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stop_ || call_ != nullptr; });
    // A call already posted still runs before a stop ends the thread.
    if (call_ == nullptr) return;
    guard.unlock();
    std::exception_ptr thrown;
    try {
      call_(target_);
    } catch (...) {
      thrown = std::current_exception();
    }
    guard.lock();
    thrown_ = std::move(thrown);
    call_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace kestrix
