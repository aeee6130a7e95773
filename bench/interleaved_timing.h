#pragma once
// Times two ways of doing the same work in alternation within one benchmark
// run, so that both see the same machine state, and reports their ratio and
// per-item times as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace kestrix::bench {

template <typename Measured, typename Baseline>
void TimeInterleaved(benchmark::State& state, uint64_t itemsPerRun, Measured measured, Baseline baseline) {
  using Clock = std::chrono::steady_clock;
  double measuredSeconds = 0;
  double baselineSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(measured());
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(baseline());
    const auto t2 = Clock::now();
    measuredSeconds += std::chrono::duration<double>(t1 - t0).count();
    baselineSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double items = double(state.iterations()) * double(itemsPerRun);
  state.counters["ratio"] = measuredSeconds / baselineSeconds;
  state.counters["reader_us_per_frame"] = measuredSeconds * 1e6 / items;
  state.counters["plain_us_per_frame"] = baselineSeconds * 1e6 / items;
}

}  // namespace kestrix::bench
