// The OpenGL texture helper's planar-to-RGBA interleave at 4096 x 2160, for
// both planar formats, against a plain copy of the same output bytes,
// interleaved in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/gl_texture_helper.h"
#include "bench/interleaved_timing.h"

namespace {

// 4096 x 2160 is 8,847,360 pixels. The unsigned long long operand makes the product, and the
// buffer sizes derived from it, 64-bit.
constexpr std::uint64_t kPixels = 4096ull * 2160;

template <typename Sample>
void Interleave(benchmark::State& state) {
  // Three planar samples go in and four come out per pixel. Constructing the vectors writes all
  // their elements, so first-touch page faults stay out of the timing.
  std::vector<Sample> planes(3 * kPixels), rgba(4 * kPixels), copy(4 * kPixels), source(4 * kPixels);
  // Values stay in 0..996, which both uint16_t and float hold exactly.
  for (std::uint64_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<Sample>(i % 997);
  kestrix::bench::TimeInterleaved(
      state, 1,
      [&] {
        // The branch must be chosen at compile time: the other call would get pointers of the
        // wrong sample type.
        if constexpr (sizeof(Sample) == 2) {
          kestrix::api::InterleaveRgbU16Planar(planes.data(), kPixels, rgba.data());
        } else {
          kestrix::api::InterleaveRgbF32Planar(planes.data(), kPixels, rgba.data());
        }
        return rgba.data();
      },
      [&] {
        // Copies as many bytes as the interleave writes: 70,778,880 for 16-bit samples, twice that
        // for float.
        std::memcpy(copy.data(), source.data(), copy.size() * sizeof(Sample));
        return copy.data();
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4 * kPixels * sizeof(Sample)));
}

void BM_InterleaveRgbU16Planar(benchmark::State& state) { Interleave<std::uint16_t>(state); }
void BM_InterleaveRgbF32Planar(benchmark::State& state) { Interleave<float>(state); }
BENCHMARK(BM_InterleaveRgbU16Planar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterleaveRgbF32Planar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
