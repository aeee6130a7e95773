#pragma once
// The one thread of a job scheduler that calls into the task library from
// outside its workers. A thread that calls in stays known to that library
// until the thread ends, and while another such thread lives the library's
// workers cannot be joined: so no host thread, and none of a codec's engine
// threads, calls it directly, and the workers can always be joined once the
// last scheduler has gone.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

namespace kestrix {

class TaskLibraryEntry {
 public:
  // Throws std::system_error when the thread cannot be started.
  TaskLibraryEntry();
  // Ends the thread and waits until it has left the task library.
  ~TaskLibraryEntry();
  TaskLibraryEntry(const TaskLibraryEntry&) = delete;
  TaskLibraryEntry& operator=(const TaskLibraryEntry&) = delete;

  // Runs `call` on the entry thread and returns once it has; what it threw
  // is thrown here.
  template <typename Call>
  void Run(Call&& call) {
    using Target = std::remove_reference_t<Call>;
    RunErased([](void* target) { (*static_cast<Target*>(target))(); }, &call);
  }

 private:
  void RunErased(void (*call)(void*), void* target);
  void Serve();

  std::mutex callers_;  // one call at a time
  std::mutex lock_;
  std::condition_variable changed_;
  void (*call_)(void*) = nullptr;
  void* target_ = nullptr;
  std::exception_ptr thrown_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kestrix
