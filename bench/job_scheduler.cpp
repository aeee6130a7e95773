// Scheduler overhead: a 4096 x 2160 coding-mode-0 frame (16 x 8 tiles, 268
// bands) through the task graph with kernels that do nothing, at one worker
// and at one per logical processor. Time per frame is submission to
// completion, one frame in flight.
#include <benchmark/benchmark.h>

#include <memory>

#include "jobs/job_scheduler.h"
#include "platform/cpu_features.h"
#include "support/scheduler_fixture.h"

namespace {

using namespace kestrix;

void SchedulerOverhead(benchmark::State& state) {
  test::FakeSimdServices services;
  test::CountingSink sink;
  JobScheduler scheduler(static_cast<unsigned>(state.range(0)));
  scheduler.SetOwner(&sink);
  scheduler.SetSimdServices(&services);
  test::SchedulerFrameOptions options;
  options.width = 4096;
  options.height = 2160;
  options.tileColumns = 16;
  options.tileRows = 8;
  test::SchedulerFrame frame(options);
  int done = 0;
  for (auto _ : state) {
    scheduler.SubmitDecodeJob(0x0F, frame.Setup(), frame.Descriptor(), test::FakeJob(1));
    sink.WaitForTotal(++done);
  }
  scheduler.WaitForAll();
  state.counters["workers"] = static_cast<double>(scheduler.WorkerCount());
}

BENCHMARK(SchedulerOverhead)->Arg(1)->Arg(static_cast<int>(platform::LogicalProcessorCount()))
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
