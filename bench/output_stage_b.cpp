// Table-B row bodies: bodies per second for a few flag keys in every format,
// the scalar reference, the SSE 4.1 build and (where the processor has it)
// the AVX2 build timed in alternation within one run; the counters give the
// times per body and their ratios. The AVX2 bodies read the same record (its
// integer output table as 32-bit entries, all inside the table): the work
// timed is theirs, the bytes written are not compared here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/output/output_formats.h"
#include "platform/cpu_features.h"
#include "support/output_stage_b_harness.h"

namespace kestrix {
namespace {

// Static initialisation registers one benchmark per key and output column, and each of them runs
// Bodies. Bodies builds a single Workload of seeded random input, looks up one body per
// instruction set for the same key and column, and hands them in turn to Workload::Run. The bodies
// share that input and overwrite the same output buffer. Their steady-clock times are summed
// separately, because the library's own time for an iteration covers them together.
constexpr int kBlocks = 128;

// The harness keeps raw pointers into these vectors, so they must not be resized after
// construction, and a copied Workload would still point at the original's storage.
struct Workload {
  testing::BodyHarness harness;
  std::vector<std::uint16_t> plane0;
  std::vector<std::int16_t> planeA, planeB;
  std::vector<float> lattice;
  std::vector<std::uint8_t> output;
  std::vector<std::uint64_t> blockPos, posFull, posDiff;
  const OutputStageBContext* ctx = nullptr;
  std::size_t blockBytes = 0;

  Workload(std::uint32_t key, int column) {
    // Seeding from key and column repeats the same record and samples each time a case is set up.
    std::mt19937 rng(key * 9 + column);
    testing::FillPlausibleRecord(harness.record(), key, column, rng);
    constexpr std::uint32_t kStride = 1024, kRows = 16;
    plane0.resize(kStride * kRows);
    // Evaluated left to right this is 512 * 16 / 2 = 4096 samples: half the stride of plane0 by
    // half its rows.
    planeA.resize(kStride / 2 * kRows / 2);
    planeB.resize(planeA.size());
    for (auto& v : plane0) v = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(200, 50000)(rng));
    for (auto& v : planeA) v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-2000, 2000)(rng));
    for (auto& v : planeB) v = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-2000, 2000)(rng));
    harness.plane0 = plane0.data();
    harness.planeA = planeA.data();
    harness.planeB = planeB.data();
    harness.stride = kStride;
    if (key & output_stage_b_flags::kLut3D) {
      lattice.resize(3 * 33 * 33 * 33);
      for (float& v : lattice) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
      harness.lut3d = lattice.data();
      harness.lut3dSize = 33;
    }
    blockBytes = 3 * 16 * BytesPerEightPixels(column) / 3;
    output.resize(kBlocks * 2 * 3 * BytesPerEightPixels(column));
    harness.planeSize = 8;
    ctx = harness.Build();
    for (int b = 0; b < kBlocks; ++b) {
      const std::uint32_t cx = 2 + 4 * static_cast<std::uint32_t>(b), cy = 2;
      // Each position packs x into the low 32 bits and y into the high 32. Block 1 has cx = 6,
      // which gives (12, 2) here, (12, 4) in posFull and (6, 2) in posDiff.
      blockPos.push_back(static_cast<std::uint64_t>(cx * 2) | std::uint64_t{2} << 32);
      posFull.push_back(static_cast<std::uint64_t>(2 * cx) | static_cast<std::uint64_t>(2 * cy) << 32);
      posDiff.push_back(cx | static_cast<std::uint64_t>(cy) << 32);
    }
  }
  void Run(OutputStageBBody body) {
    const std::size_t step = output.size() / kBlocks;
    for (int b = 0; b < kBlocks; ++b) {
      // A step is six times BytesPerEightPixels, split evenly between the two output pointers: at
      // 32 bytes per eight pixels, blocks lie 192 bytes apart and the second pointer starts 96
      // bytes in.
      std::uint8_t* out = output.data() + b * step;
      body(ctx, out, out + step / 2, blockPos[b], posFull[b], posDiff[b]);
    }
    // Makes the compiler treat the output as read, so the stores cannot be dropped as dead.
    benchmark::ClobberMemory();
  }
};

void Bodies(benchmark::State& state, std::uint32_t key, int column) {
  if (!platform::DetectCpuFeatures().sse41) {
    state.SkipWithError("processor without SSE 4.1");
    return;
  }
  Workload work(key, column);
  const OutputStageBBody scalarBody = OutputStageBFor<scalar::Lanes>(key, column);
  const OutputStageBBody vectorBody = OutputStageBFor<sse41::Lanes>(key, column);
#if KX_AVX_BUILDS
  const bool avx2 = platform::DetectCpuFeatures().avx2;
  // The local flag does not hide the namespace, since a name before :: is looked up only among
  // namespaces and types.
  const OutputStageBBody avx2Body = avx2 ? OutputStageBFor<avx2::Lanes>(key, column) : nullptr;
#else
  const bool avx2 = false;
  const OutputStageBBody avx2Body = nullptr;
#endif
  using Clock = std::chrono::steady_clock;
  double scalarSeconds = 0, vectorSeconds = 0, avx2Seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    work.Run(scalarBody);
    const auto t1 = Clock::now();
    work.Run(vectorBody);
    const auto t2 = Clock::now();
    scalarSeconds += std::chrono::duration<double>(t1 - t0).count();
    vectorSeconds += std::chrono::duration<double>(t2 - t1).count();
    // avx2Body is null in this case and must not be called.
    if (!avx2) continue;
    work.Run(avx2Body);
    avx2Seconds += std::chrono::duration<double>(Clock::now() - t2).count();
  }
  // With 1000 iterations this is 128000 bodies, so a sum of 0.00256 s reports as 20 ns.
  const double bodies = static_cast<double>(state.iterations()) * kBlocks;
  state.counters["scalar_ns"] = scalarSeconds * 1e9 / bodies;
  state.counters["sse41_ns"] = vectorSeconds * 1e9 / bodies;
  state.counters["sse41_bodies_per_s"] = bodies / vectorSeconds;
  state.counters["sse41_speedup"] = scalarSeconds / vectorSeconds;
  if (avx2) {
    state.counters["avx2_ns"] = avx2Seconds * 1e9 / bodies;
    // Relative to the SSE 4.1 body, whereas sse41_speedup is relative to the scalar one.
    state.counters["avx2_speedup"] = vectorSeconds / avx2Seconds;
  }
}

// The initialiser exists for its side effect: the cases must be registered before main runs them.
const bool registered = [] {
  for (std::uint32_t key : {0u, 49u, 2u, 8u, 64u, 123u})
    for (int column = 0; column < kOutputColumnCount; ++column)
      benchmark::RegisterBenchmark(
          ("OutputStageB/key" + std::to_string(key) + "/" + kOutputColumnNames[column]).c_str(),
          [key, column](benchmark::State& state) { Bodies(state, key, column); });
  return true;
}();

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
