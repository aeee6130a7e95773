// Table-A row kernels on one thread over a 1920 x 1080 full-resolution
// rectangle: ns per output pixel of the SSE 4.1 and the scalar member, timed
// in alternation within one run, and their ratio; RGBAU8 and BGRAF32, with
// no option (None) and with every colour option (HR_Curve_Lut3D_SatComp).
// The driver alone runs the same template with bodies and an interpolation
// that do nothing, so its figure is the cost of the row and block walk. The
// stand-ins are kept opaque to the optimiser (noipa), as the real bodies in
// their own files are: it may not tailor the calls to what they clobber.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a.h"
#include "row_kernel_timing.h"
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
using namespace row_kernel_bench;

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

// One call over the whole rectangle.
void Run(RowKernel kernel, Job& job) {
  const std::uint32_t n = job.lattice.empty() ? 0 : 33;
    RunBand(kernel, job.out.data(), *job.rec, job.planes, kRect, {8, 1080}, n ? job.lattice.data() : nullptr, n);
  benchmark::DoNotOptimize(job.out.data());
}

[[maybe_unused]] const bool kRegistered =
    RegisterRowKernelBenchmarks(&MakeJob, &Run, sse41::RowKernelTableA, scalar::RowKernelTableA,
                                &RowKernelA<StubLanes, 0, 0>, 27, "HR_Curve_Lut3D_SatComp");

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
