#pragma once
// Timing shared by the row-kernel benchmarks: one band of a 1920 x 1080
// rectangle per call, the SSE 4.1 and the scalar member of an entry timed in
// alternation within one run, in thread CPU time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include "isa/kernel_selection.h"

namespace kestrix::row_kernel_bench {

inline constexpr std::uint32_t kStride = 1936, kRows = 1096;
inline constexpr std::uint32_t kRect[4] = {8, 8, 1920, 1080};
inline constexpr double kPixels = 1920.0 * 1080.0;

// The thread's CPU time: on a shared machine, time the thread waits for a
// processor is not the kernel's.
inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The seconds of one call of `run(kernel)`.
template <class Run>
double SecondsOf(RowKernel kernel, Run& run) {
  const double t0 = ThreadSeconds();
  run(kernel);
  return ThreadSeconds() - t0;
}

// ns per output pixel of both members and the scalar member's time over the
// SSE 4.1 member's, as counters of `state`.
template <class Run>
void CompareSse41AndScalar(benchmark::State& state, RowKernel sse41Kernel, RowKernel scalarKernel, Run run) {
  double sse = 0, reference = 0;
  for (auto _ : state) {
    sse += SecondsOf(sse41Kernel, run);
    reference += SecondsOf(scalarKernel, run);
  }
  const double pixels = kPixels * static_cast<double>(state.iterations());
  state.counters["sse41_ns_per_pixel"] = sse * 1e9 / pixels;
  state.counters["scalar_ns_per_pixel"] = reference * 1e9 / pixels;
  state.counters["scalar_over_sse41"] = reference / sse;
}

// ns per output pixel of one kernel alone.
template <class Run>
void TimeAlone(benchmark::State& state, RowKernel kernel, Run run) {
  double seconds = 0;
  for (auto _ : state) seconds += SecondsOf(kernel, run);
  state.counters["ns_per_pixel"] = seconds * 1e9 / (kPixels * static_cast<double>(state.iterations()));
}

// Registers the benchmarks of a row-kernel family: SseAgainstScalar of
// RGBAU8 and BGRAF32 with no option and with the flags `allOptions` (named
// `allOptionsName`), and DriverAlone, the driver `stubbed` with bodies that
// do nothing. makeJob(entry) prepares an entry's inputs, run(kernel, job)
// makes one call over the rectangle.
template <class Job>
bool RegisterRowKernelBenchmarks(Job (*makeJob)(int), void (*run)(RowKernel, Job&), const RowKernelTable& sse41Table,
                                 const RowKernelTable& scalarTable, RowKernel stubbed, int allOptions,
                                 const std::string& allOptionsName) {
  const struct {
    std::string name;
    int flags, column;
  } cases[] = {{"RGBAU8_None", 0, 0},
               {"BGRAF32_None", 0, 8},
               {"RGBAU8_" + allOptionsName, allOptions, 0},
               {"BGRAF32_" + allOptionsName, allOptions, 8}};
  for (const auto& c : cases) {
    const int entry = c.flags * 9 + c.column;
    const auto compare = [=, &sse41Table, &scalarTable](benchmark::State& state) {
      if (!__builtin_cpu_supports("sse4.1")) {
        state.SkipWithError("processor without SSE 4.1");
        return;
      }
      Job job = makeJob(entry);
      CompareSse41AndScalar(state, sse41Table[entry], scalarTable[entry], [&](RowKernel kernel) { run(kernel, job); });
    };
    benchmark::RegisterBenchmark(("SseAgainstScalar/" + c.name).c_str(), compare)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("DriverAlone", [=](benchmark::State& state) {
    Job job = makeJob(0);
    TimeAlone(state, stubbed, [&](RowKernel kernel) { run(kernel, job); });
  })->Unit(benchmark::kMillisecond);
  return true;
}

}  // namespace kestrix::row_kernel_bench
