// The job scheduler on a 4096 x 2160 coding-mode-0 frame of 16 x 8 tiles,
// one frame in flight, time per frame from submission to completion:
//  - SchedulerOverhead: kernels that do nothing, at 1 and P workers;
//  - ParallelDecode: the built-in SSE 4.1 tile decoders and a row kernel that
//    does nothing, at k = 1 ... P workers, without and with the frame pass.
//    "efficiency" is T1 / (k x Tk), T1 from the k = 1 run of the same family.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "isa/sse41_services.h"
#include "jobs/job_scheduler.h"
#include "platform/cpu_features.h"
#include "support/scheduler_fixture.h"

namespace {

using namespace kestrix;

constexpr uint16_t kWidth = 4096, kHeight = 2160;

test::SchedulerFrameOptions FrameOptions() {
  test::SchedulerFrameOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.tileColumns = 16;
  options.tileRows = 8;
  return options;
}

double RunFrames(benchmark::State& state, JobScheduler& scheduler, test::SchedulerFrame& frame, uint8_t flags) {
  test::CountingSink sink;
  scheduler.SetOwner(&sink);
  int done = 0;
  for (auto _ : state) {
    if (!scheduler.SubmitDecodeJob(flags, frame.Setup(), frame.Descriptor(), test::FakeJob(1))) {
      state.SkipWithError("refused");
      break;
    }
    sink.WaitForTotal(++done);
  }
  scheduler.WaitForAll();
  return done ? 1.0 : 0.0;
}

void SchedulerOverhead(benchmark::State& state) {
  test::FakeSimdServices services;
  JobScheduler scheduler(static_cast<unsigned>(state.range(0)));
  scheduler.SetSimdServices(&services);
  test::SchedulerFrame frame(FrameOptions());
  RunFrames(state, scheduler, frame, 0x0F);
}
BENCHMARK(SchedulerOverhead)
    ->Arg(1)
    ->Arg(static_cast<int>(platform::LogicalProcessorCount()))
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The built-in services with the row kernel replaced by one that does nothing.
class TileDecodersOnly : public test::FakeSimdServices {
 public:
  TileDecode SelectTileDecoder(uint8_t flags, int32_t scale, const FrameHeader* header) override {
    return SSE41Services::Instance().SelectTileDecoder(flags, scale, header);
  }
  void FillKernelConstants(DecodeJobState* job, uint32_t scale, const FrameHeader* header,
                           const DecodeJobDescriptor* descriptor) override {
    SSE41Services::Instance().FillKernelConstants(job, scale, header, descriptor);
  }
};

std::map<int64_t, double> g_singleWorkerSeconds;

void ParallelDecode(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  const int64_t deblockLevel = state.range(1);
  static std::map<int64_t, std::unique_ptr<test::SchedulerFrame>> frames;
  auto& frame = frames[deblockLevel];
  if (!frame) {
    frame = std::make_unique<test::SchedulerFrame>(
        FrameOptions(), test::EncodeRandomMode0Frame(kWidth, kHeight, 16, 8, static_cast<uint32_t>(deblockLevel), 5));
  }
  TileDecodersOnly services;
  JobScheduler scheduler(static_cast<unsigned>(workers));
  scheduler.SetSimdServices(&services);
  const auto start = std::chrono::steady_clock::now();
  RunFrames(state, scheduler, *frame, 0x0F);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / state.iterations();
  if (workers == 1) g_singleWorkerSeconds[deblockLevel] = seconds;
  if (g_singleWorkerSeconds.count(deblockLevel)) {
    state.counters["efficiency"] = g_singleWorkerSeconds[deblockLevel] / (workers * seconds);
  }
  state.counters["frame_pass"] = deblockLevel ? 1 : 0;
}

void ParallelDecodeArguments(benchmark::internal::Benchmark* b) {
  const int p = static_cast<int>(platform::LogicalProcessorCount());
  for (int deblockLevel : {0, 2}) {
    for (int k : {1, 2, 3, 4, 6, 8, 12, 16, 24, 32}) {
      if (k < p) b->Args({k, deblockLevel});
    }
    b->Args({p, deblockLevel});
  }
}
BENCHMARK(ParallelDecode)->Apply(ParallelDecodeArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
