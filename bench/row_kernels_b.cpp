// Table-B row kernels on one thread over a 1920 x 1080 full-resolution
// rectangle of a coding-mode-2 frame: ns per output pixel (thread CPU time)
// of the SSE 4.1 and the scalar member, timed in alternation within one run,
// and their ratio; RGBAU8 and BGRAF32, with no option (key 0) and with every
// colour option (HR_Saturation_Lut3D_SatComp_ChromaBlend). The driver alone runs the same
// template with a body that does nothing, so its figure is the cost of the
// context fill and the row and block walk. The stand-in is kept opaque to
// the optimiser (noipa), as the real bodies in their own files are.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b.h"
#include "row_kernel_timing.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix {

struct StubLanes;

template <>
[[gnu::noipa]] void OutputStageB<StubLanes, 0, 0>(const OutputStageBContext*, std::uint8_t* rowOut0, std::uint8_t*,
                                                   std::uint64_t, std::uint64_t, std::uint64_t) {
  asm volatile("" : : "r"(rowOut0) : "memory");
}

namespace {

using namespace row_kernel_a_test;
using namespace row_kernel_bench;

struct Job {
  std::unique_ptr<FrameProcessingConstants> rec;
  std::vector<float> lattice;
  std::vector<std::uint16_t> plane0;
  std::vector<std::int16_t> a, b;
  std::vector<std::uint8_t> out;
};

Job MakeJob(int entry) {
  static const auto setup = TypicalColourSetup();
  std::mt19937 random(5);
  const RowKernelBDescriptor d = DescribeRowKernelB(entry);
  const std::uint32_t n = (d.flags & kRowKernelLut3D) ? 33 : 0;
  Job job{RecordFor(*setup, d.column, n, (d.flags & kRowKernelHighlightRecovery) != 0,
                    (d.flags & kRowKernelSatComp) != 0, (d.flags & kRowKernelSaturation) != 0),
          Lattice(n, random),
          std::vector<std::uint16_t>(std::size_t{kStride} * kRows),
          std::vector<std::int16_t>(std::size_t{kStride / 2} * (kRows / 2)),
          std::vector<std::int16_t>(std::size_t{kStride / 2} * (kRows / 2)),
          std::vector<std::uint8_t>(ImageBytes(d.column, kRect[2], kRect[3]))};
  std::uniform_int_distribution<int> level(200, 4095), difference(-1200, 1200);
  for (auto& v : job.plane0) v = static_cast<std::uint16_t>(level(random));
  for (auto& v : job.a) v = static_cast<std::int16_t>(difference(random));
  for (auto& v : job.b) v = static_cast<std::int16_t>(difference(random));
  FrameProcessingConstants& r = *job.rec;
  r.chromaBlendFloor = 0.02f;
  r.chromaBlendHalf = 0.5f;
  r.chromaBlendMinusHalf = -0.5f;
  r.chromaBlendBlueWeight = 0.3f;
  r.chromaBlendRedWeight = 0.2f;
  r.rectWidth = 1920;
  r.rectHeight = 1080;
  r.rectX = 8;
  r.rectY = 8;
  r.diffRectWidth = 960;
  r.diffRectHeight = 540;
  r.diffRectX = 4;
  r.diffRectY = 4;
  r.diffColumnDivisor = 2;
  r.diffRowDivisor = 2;
  return job;
}

// One call over the whole rectangle.
void Run(RowKernel kernel, Job& job) {
  const std::uint32_t n = job.lattice.empty() ? 0 : 33;
  kernel(job.out.data(), job.rec.get(), job.plane0.data(), job.a.data(), job.b.data(), kRect, kStride, 8, 1080,
         n ? job.lattice.data() : nullptr, n);
  benchmark::DoNotOptimize(job.out.data());
}

constexpr int kAllColourOptions =
    kRowKernelHighlightRecovery | kRowKernelSaturation | kRowKernelLut3D | kRowKernelSatComp | kRowKernelChromaBlend;
[[maybe_unused]] const bool kRegistered = RegisterRowKernelBenchmarks(
    &MakeJob, &Run, sse41::RowKernelTableB, scalar::RowKernelTableB, &RowKernelB<StubLanes, 0, 0>, kAllColourOptions,
    "HR_Saturation_Lut3D_SatComp_ChromaBlend");

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
