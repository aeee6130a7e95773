// The AVX2 services library against the built-in SSE 4.1 services on one
// 4096 x 2160 coding-mode-0 frame of 16 x 8 tiles, through the job
// scheduler, the two in alternation within each run and with the same
// number of workers:
//  - DecodeAndProcess: decode and RGBAU8 process (job flags 0x0F);
//  - OutputStageAlone: the row kernels alone, on planes decoded before (0x08);
//  - TileDecodeAlone: the tile decoders alone (0x03).
// Counters: process CPU time per frame of each (all threads), wall time, and
// "speedup" = SSE 4.1 CPU time / AVX2 CPU time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>

#include "colour/colour_setup_builder.h"
#include "isa/sse41_services.h"
#include "jobs/job_scheduler.h"
#include "jobs/plugins/simd_services_registry.h"
#include "platform/cpu_features.h"
#include "support/scheduler_fixture.h"
#include "tests/colour/colour_setup_test_keys.h"

namespace {

using namespace kestrix;

constexpr uint16_t kWidth = 4096, kHeight = 2160;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

SimdServices* Avx2Services() {
  static SimdServicesRegistry registry(&SSE41Services::Instance(), {});
  static const bool loaded = registry.LoadLibraries(KX_VEKTANE_FOLDER);
  return loaded ? registry.FindByInstructionSet(kInstructionSetAVX2) : nullptr;
}

test::SchedulerFrame& SharedFrame() {
  static std::unique_ptr<test::SchedulerFrame> frame = [] {
    test::SchedulerFrameOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.tileColumns = 16;
    options.tileRows = 8;
    auto f = std::make_unique<test::SchedulerFrame>(options, test::EncodeRandomMode0Frame(kWidth, kHeight, 16, 8, 0, 5));
    BuildColourSetup(f->SetupSlot().setup, colour_test::DaylightRec709Key());
    return f;
  }();
  return *frame;
}

// One job on the frame; its process CPU and wall seconds are added.
struct Timed {
  JobScheduler scheduler;
  test::CountingSink sink;
  int done = 0;
  double cpu = 0, wall = 0;
  Timed(unsigned workers, SimdServices* services) : scheduler(workers) {
    scheduler.SetSimdServices(services);
    scheduler.SetOwner(&sink);
  }
  bool Run(uint8_t flags) {
    test::SchedulerFrame& frame = SharedFrame();
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    if (!scheduler.SubmitDecodeJob(flags, frame.Setup(), frame.Descriptor(), test::FakeJob(1))) return false;
    sink.WaitForTotal(++done);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpu += ProcessCpuSeconds() - cpu0;
    return true;
  }
};

void Compare(benchmark::State& state, uint8_t flags) {
  SimdServices* avx2 = Avx2Services();
  if (!avx2) {
    state.SkipWithError("no AVX2 services (processor or library missing)");
    return;
  }
  const unsigned workers = static_cast<unsigned>(state.range(0));
  Timed sse41(workers, &SSE41Services::Instance()), wide(workers, avx2);
  // Planes for the output stage alone, and a first frame each to settle.
  if (!sse41.Run(0x07) || !wide.Run(0x07)) {
    state.SkipWithError("refused");
    return;
  }
  sse41.cpu = sse41.wall = wide.cpu = wide.wall = 0;
  for (auto _ : state) {
    if (!sse41.Run(flags) || !wide.Run(flags)) {
      state.SkipWithError("refused");
      break;
    }
  }
  const double frames = double(state.iterations());
  state.counters["sse41_cpu_ms"] = sse41.cpu * 1e3 / frames;
  state.counters["avx2_cpu_ms"] = wide.cpu * 1e3 / frames;
  state.counters["sse41_wall_ms"] = sse41.wall * 1e3 / frames;
  state.counters["avx2_wall_ms"] = wide.wall * 1e3 / frames;
  state.counters["speedup"] = sse41.cpu / wide.cpu;
}

void DecodeAndProcess(benchmark::State& state) { Compare(state, 0x0F); }
void OutputStageAlone(benchmark::State& state) { Compare(state, 0x08); }
void TileDecodeAlone(benchmark::State& state) { Compare(state, 0x03); }

void Workers(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(DecodeAndProcess)->Apply(Workers);
BENCHMARK(OutputStageAlone)->Apply(Workers);
BENCHMARK(TileDecodeAlone)->Apply(Workers);

}  // namespace

BENCHMARK_MAIN();
