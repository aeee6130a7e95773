// Inverse transforms, scalar reference lanes against SSE 4.1 lanes (and AVX2
// lanes where the configuration builds them), on a
// batch of random blocks written into a plane. Compare the two builds of a
// transform as a ratio of their times within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "isa/inverse_transforms.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"
#include "platform/cpu_features.h"

namespace kestrix {
namespace {

// Must stay a multiple of 8: the plane is sized for kBlocks / 8 full rows of blocks, here 32.
constexpr int kBlocks = 256;
constexpr int kStride = 16 * 8;  // samples; room for a row of 8 blocks of 16 columns

// Holds the input and output of one benchmark. For 64 coefficients and 8 rows that is 256 x 64 =
// 16,384 coefficients and 128 x 8 x 32 = 32,768 samples.
struct Batch {
  std::vector<std::int16_t> coefficients;
  std::vector<std::uint16_t> plane;
  Batch(int blockSize, int rowsPerBlock)
      : coefficients(kBlocks * blockSize), plane(kStride * rowsPerBlock * kBlocks / 8) {
    // The fixed seed gives the lane sets of a transform the same coefficients, so a ratio of their
    // times is not affected by different input.
    std::mt19937 random(1);
    for (auto& c : coefficients) c = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-512, 512)(random));
  }
  // Blocks lie eight to a row in slots 16 samples wide. Block 10 with 8 rows starts at 1 x 8 x 128
  // + 2 x 16 = sample 1056. The row count must be the one given to the constructor, or the last
  // blocks may fall outside the plane.
  std::uint16_t* Destination(int block, int rowsPerBlock) {
    return plane.data() + (block / 8) * rowsPerBlock * kStride + (block % 8) * 16;
  }
};

// Being built does not mean that the processor can run a lane set, so this check must come before
// any transform is called. Scalar lanes match neither test and always run. The name avx2::Lanes
// stands outside the KX_AVX_BUILDS guard, so that type has to be declared in configurations
// without AVX2 too.
template <class Lanes>
bool Skip(benchmark::State& state) {
  const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
  if (std::is_same_v<Lanes, sse41::Lanes> && !cpu.sse41) {
    state.SkipWithError("processor without SSE 4.1");
    return true;
  }
  if (std::is_same_v<Lanes, avx2::Lanes> && !cpu.avx2) {
    state.SkipWithError("processor without AVX2");
    return true;
  }
  return false;
}

// Times transform(destination, coefficients) over a batch of blocks of
// `values` coefficients and `rows` output rows.
template <class Lanes, class Transform>
void TimeBatch(benchmark::State& state, int values, int rows, Transform transform) {
  // Leaves before the batch is allocated and filled; the error is already set on the state.
  if (Skip<Lanes>(state)) return;
  Batch batch(values, rows);
  for (auto _ : state) {
    // Coefficients are packed without gaps, so block b starts at values * b. The input is const
    // and each pass writes to the same places, so passes repeat the same work.
    for (int b = 0; b < kBlocks; ++b) transform(batch.Destination(b, rows), batch.coefficients.data() + values * b);
    // Makes the compiler treat the plane as read here, so that the stores of a pass cannot be
    // dropped as overwritten by the next.
    benchmark::ClobberMemory();
  }
  // An item is one block, so rates of transforms with different block sizes do not compare per
  // sample.
  state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The pitch is passed in bytes: 128 samples of two bytes make 256. The other transforms here take
// it in the same way.
template <class Lanes>
void InverseTransform8x8(benchmark::State& state) {
  TimeBatch<Lanes>(state, 64, 8, [](std::uint16_t* destination, const std::int16_t* coefficients) {
    InverseTransforms<Lanes>::InverseTransform8x8(destination, kStride * 2, coefficients);
  });
}

// Four rows of eight coefficients. The output is signed, and the cast lets it share the unsigned
// plane; C++ allows access through the signed and unsigned forms of one integer type.
template <class Lanes>
void InverseTransform8x4(benchmark::State& state) {
  TimeBatch<Lanes>(state, 32, 4, [](std::uint16_t* destination, const std::int16_t* coefficients) {
    InverseTransforms<Lanes>::InverseTransform8x4(reinterpret_cast<std::int16_t*>(destination), kStride * 2,
                                                  coefficients);
  });
}

// The factors are those of coding mode 1 at full scale, indexed as [mode][scale]. They are looked
// up before timing, and the lambda captures the two pointers by value.
template <class Lanes>
void ScaledInverseTransform8x8(benchmark::State& state) {
  const float* h = TransformFactors::Plane0Horizontal[1][0];
  const float* vf = TransformFactors::Plane0Vertical[1][0];
  TimeBatch<Lanes>(state, 64, 8, [h, vf](std::uint16_t* destination, const std::int16_t* coefficients) {
    InverseTransforms<Lanes>::ScaledInverseTransform8x8(destination, kStride * 2, coefficients, h, vf);
  });
}

// Uses the factors of coding mode 2, whose blocks are 12 wide. A block fills 12 of the 16 columns
// in its slot, which is why slots are wider than the eight-column transforms need.
template <class Lanes>
void ScaledInverseTransform12x12(benchmark::State& state) {
  const float* h = TransformFactors::Plane0Horizontal[2][0];
  const float* vf = TransformFactors::Plane0Vertical[2][0];
  TimeBatch<Lanes>(state, 144, 12, [h, vf](std::uint16_t* destination, const std::int16_t* coefficients) {
    TwelvePointTransforms<Lanes>::ScaledInverseTransform12x12(destination, kStride * 2, coefficients, h, vf);
  });
}

// Takes the difference-plane factors, not those of plane 0, and 72 coefficients as 6 rows of 12.
// The output is signed, as in the 8x4 transform.
template <class Lanes>
void ScaledInverseTransform12x6(benchmark::State& state) {
  const float* h = TransformFactors::DifferenceHorizontal[2][0];
  const float* vf = TransformFactors::DifferenceVertical[2][0];
  TimeBatch<Lanes>(state, 72, 6, [h, vf](std::uint16_t* destination, const std::int16_t* coefficients) {
    TwelvePointTransforms<Lanes>::ScaledInverseTransform12x6(reinterpret_cast<std::int16_t*>(destination),
                                                             kStride * 2, coefficients, h, vf);
  });
}

// The names share a stem and differ in the lane set after the slash, so a benchmark filter on the
// stem runs the variants to be compared side by side.
BENCHMARK(InverseTransform8x8<scalar::Lanes>)->Name("InverseTransform8x8/scalar");
BENCHMARK(InverseTransform8x8<sse41::Lanes>)->Name("InverseTransform8x8/sse41");
BENCHMARK(InverseTransform8x4<scalar::Lanes>)->Name("InverseTransform8x4/scalar");
BENCHMARK(InverseTransform8x4<sse41::Lanes>)->Name("InverseTransform8x4/sse41");
BENCHMARK(ScaledInverseTransform8x8<scalar::Lanes>)->Name("ScaledInverseTransform8x8/scalar");
BENCHMARK(ScaledInverseTransform8x8<sse41::Lanes>)->Name("ScaledInverseTransform8x8/sse41");
BENCHMARK(ScaledInverseTransform12x12<scalar::Lanes>)->Name("ScaledInverseTransform12x12/scalar");
BENCHMARK(ScaledInverseTransform12x12<sse41::Lanes>)->Name("ScaledInverseTransform12x12/sse41");
BENCHMARK(ScaledInverseTransform12x6<scalar::Lanes>)->Name("ScaledInverseTransform12x6/scalar");
BENCHMARK(ScaledInverseTransform12x6<sse41::Lanes>)->Name("ScaledInverseTransform12x6/sse41");
#if KX_AVX_BUILDS
// Registering a benchmark instantiates its transform for these lanes, so the guard keeps builds
// without AVX2 from referring to it. Whether the processor has AVX2 is decided later, in Skip.
BENCHMARK(InverseTransform8x8<avx2::Lanes>)->Name("InverseTransform8x8/avx2");
BENCHMARK(InverseTransform8x4<avx2::Lanes>)->Name("InverseTransform8x4/avx2");
BENCHMARK(ScaledInverseTransform8x8<avx2::Lanes>)->Name("ScaledInverseTransform8x8/avx2");
BENCHMARK(ScaledInverseTransform12x12<avx2::Lanes>)->Name("ScaledInverseTransform12x12/avx2");
BENCHMARK(ScaledInverseTransform12x6<avx2::Lanes>)->Name("ScaledInverseTransform12x6/avx2");
#endif

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
