#pragma once
// Keeps the calling thread, and the threads it starts meanwhile, on the first
// processor it may run on, for as long as it lives: races between a thread
// and the ones it wakes show far more often when they share one processor.
#include <sched.h>

namespace kestrix::test {

class FirstProcessorOnly {
 public:
  FirstProcessorOnly() {
    if (sched_getaffinity(0, sizeof previous_, &previous_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &previous_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~FirstProcessorOnly() { Restore(); }
  // Gives the calling thread back the processors it had.
  void Restore() {
    if (pinned_) sched_setaffinity(0, sizeof previous_, &previous_);
    pinned_ = false;
  }
  FirstProcessorOnly(const FirstProcessorOnly&) = delete;
  FirstProcessorOnly& operator=(const FirstProcessorOnly&) = delete;

  bool pinned() const { return pinned_; }

 private:
  cpu_set_t previous_;
  bool pinned_ = false;
};

}  // namespace kestrix::test
