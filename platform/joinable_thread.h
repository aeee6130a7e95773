#pragma once
// A thread whose join can be tried without waiting for its end, and whose
// handle can be forgotten in a forked child, where the thread does not run
// (a std::thread would end the process there).
#include <pthread.h>

namespace kestrix::platform {

class JoinableThread {
 public:
  // Runs `entry(argument)` on a new thread; false when none can be started.
  bool Start(void* (*entry)(void*), void* argument) noexcept;
  // True once joined; false, without waiting, while the thread still runs,
  // its host thread-local destructors included.
  bool TryJoin() noexcept;
  void Join() noexcept;
  bool IsCallingThread() const noexcept;

 private:
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace kestrix::platform
