#pragma once
// A thread that forks a given number of times a second while it lives, as a
// host that starts helper processes does: each child exits at once and is
// reaped. The process may be given memory of a host's size first, which
// makes each fork take longer. TimeBesideForks takes two ways of doing the
// same work in turn beside one, so that both see the same forks.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace kestrix::bench {

class ForkingThread {
 public:
  // No thread for 0 forks a second; `residentMiB` of memory written while
  // it lives.
  explicit ForkingThread(int perSecond, std::size_t residentMiB = 0) : resident_(residentMiB << 20, 1) {
    if (perSecond > 0) thread_ = std::thread([this, perSecond] { Run(perSecond); });
  }
  ~ForkingThread() { Stop(); }
  ForkingThread(const ForkingThread&) = delete;
  ForkingThread& operator=(const ForkingThread&) = delete;

  // Stops forking and reports the forks made over the benchmark's time, and
  // how long a fork took.
  void Report(benchmark::State& state) {
    Stop();
    const double forks = double(forks_.load());
    state.counters["forks"] = benchmark::Counter(forks, benchmark::Counter::kIsRate);
    if (forks > 0) state.counters["fork_us"] = double(forkNanoseconds_.load()) / 1e3 / forks;
  }

 private:
  void Run(int perSecond) {
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / perSecond);
    auto next = Clock::now();
    while (!stop_.load()) {
      const auto start = Clock::now();
      const pid_t pid = ::fork();
      if (pid == 0) ::_exit(0);
      if (pid > 0) {
        forkNanoseconds_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ++forks_;
      }
      next += interval;
      std::this_thread::sleep_until(next);
    }
  }

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> forks_{0};
  std::atomic<std::int64_t> forkNanoseconds_{0};
  std::vector<char> resident_;
  std::thread thread_;
};

// Both ways in turn, each timed on its own, beside a thread forking
// state.range(0) times a second with state.range(1) MiB written: "ratio" is the time through the library
// over the time of the system calls alone. Each way answers whether it did
// its work.
template <typename Through, typename Alone>
void TimeBesideForks(benchmark::State& state, const Through& through, const Alone& alone) {
  using Clock = std::chrono::steady_clock;
  ForkingThread forks(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  double throughSeconds = 0;
  double aloneSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool done = through();
    const auto t1 = Clock::now();
    const bool doneAlone = alone();
    const auto t2 = Clock::now();
    if (!done || !doneAlone) {
      state.SkipWithError("the work could not be done");
      break;
    }
    throughSeconds += std::chrono::duration<double>(t1 - t0).count();
    aloneSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  forks.Report(state);
  const double times = double(state.iterations());
  state.counters["ratio"] = throughSeconds / aloneSeconds;
  state.counters["through_us"] = throughSeconds * 1e6 / times;
  state.counters["alone_us"] = aloneSeconds * 1e6 / times;
}

}  // namespace kestrix::bench
