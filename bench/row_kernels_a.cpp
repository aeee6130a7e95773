// Table-A row kernels on one thread over a 1920 x 1080 full-resolution
// rectangle: ns per output pixel of the SSE 4.1 and the scalar member, timed
// in alternation within one run, and their ratio; RGBAU8 and BGRAF32, with
// no option (None) and with every colour option (HR_Curve_Lut3D_SatComp).
// The driver alone runs the same template with bodies and an interpolation
// that do nothing, so its figure is the cost of the row and block walk. The
// stand-ins are kept opaque to the optimiser (noipa), as the real bodies in
// their own files are: it may not tailor the calls to what they clobber.
#include <benchmark/benchmark.h>

#include <time.h>

#include <random>
#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix {

struct StubLanes;

template <>
[[gnu::noipa]] void ChromaInterp<StubLanes>::InterpolateRow(std::int16_t* outA, std::int16_t*,
                                                                const std::uint16_t*, const std::int16_t*,
                                                                const std::int16_t*, std::int32_t, std::uint32_t,
                                                                const std::int16_t*, std::uint32_t) {
  asm volatile("" : : "r"(outA) : "memory");
}
template <>
[[gnu::noipa]] void OutputStageA<StubLanes, 0, 0>(const OutputStageAContext*, std::uint8_t* out,
                                                      const std::uint16_t*, const std::int16_t*, const std::int16_t*) {
  asm volatile("" : : "r"(out) : "memory");
}

namespace {

using namespace row_kernel_a_test;

constexpr std::uint32_t kStride = 1936, kRows = 1096;
constexpr std::uint32_t kRect[4] = {8, 8, 1920, 1080};
constexpr double kPixels = 1920.0 * 1080.0;

struct Job {
  std::unique_ptr<FrameProcessingConstants> rec;
  std::vector<float> lattice;
  Planes planes;
  std::vector<std::uint8_t> out;
};

Job MakeJob(int entry) {
  static const auto setup = TypicalColourSetup();
  std::mt19937 random(5);
  const RowKernelADescriptor d = DescribeRowKernelA(entry);
  const std::uint32_t n = (d.flags & kRowKernelAFlagLut3D) ? 33 : 0;
  Job job{RecordFor(*setup, d, n), Lattice(n, random), RandomPlanes(kStride, kRows, false, SampleRange::kTypical, random),
          std::vector<std::uint8_t>(ImageBytes(d.column, kRect[2], kRect[3]))};
  return job;
}

// The thread's CPU time: on a shared machine, time the thread waits for a
// processor is not the kernel's.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double SecondsOf(RowKernel kernel, Job& job) {
  const double t0 = ThreadSeconds();
  const std::uint32_t n = job.lattice.empty() ? 0 : 33;
  RunBand(kernel, job.out.data(), *job.rec, job.planes, kRect, {8, 1080}, n ? job.lattice.data() : nullptr, n);
  benchmark::DoNotOptimize(job.out.data());
  return ThreadSeconds() - t0;
}

void SseAgainstScalar(benchmark::State& state, int flags, int column) {
  if (!HasSse41()) {
    state.SkipWithError("processor without SSE 4.1");
    return;
  }
  const int entry = flags * 9 + column;
  Job job = MakeJob(entry);
  double sse = 0, reference = 0;
  for (auto _ : state) {
    sse += SecondsOf(sse41::RowKernelTableA[entry], job);
    reference += SecondsOf(scalar::RowKernelTableA[entry], job);
  }
  const double pixels = kPixels * static_cast<double>(state.iterations());
  state.counters["sse41_ns_per_pixel"] = sse * 1e9 / pixels;
  state.counters["scalar_ns_per_pixel"] = reference * 1e9 / pixels;
  state.counters["scalar_over_sse41"] = reference / sse;
}

void DriverAlone(benchmark::State& state) {
  Job job = MakeJob(0);
  double seconds = 0;
  for (auto _ : state) seconds += SecondsOf(&RowKernelA<StubLanes, 0, 0>, job);
  state.counters["ns_per_pixel"] = seconds * 1e9 / (kPixels * static_cast<double>(state.iterations()));
}

BENCHMARK_CAPTURE(SseAgainstScalar, RGBAU8_None, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SseAgainstScalar, BGRAF32_None, 0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SseAgainstScalar, RGBAU8_HR_Curve_Lut3D_SatComp, 27, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SseAgainstScalar, BGRAF32_HR_Curve_Lut3D_SatComp, 27, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
