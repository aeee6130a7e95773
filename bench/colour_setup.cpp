// Cost of building one colour set-up and of finding it again in the cache.
#include <memory>

#include <benchmark/benchmark.h>

#include "api/frame_state.h"
#include "colour/colour_setup_builder.h"
#include "colour/colour_setup_cache.h"

namespace kestrix {
namespace {

// A generation-5 camera on its Extended Video curve into Rec.2020, with
// highlight recovery: the settings a host starts from.
ColourSetupKey TypicalKey(uint32_t gamma = 2) {
  ColourSetupKey key = PlaceholderColourSetupKey();
  key.cameraType = 20;
  key.cameraVariant = 1;
  key.colorScienceGen = 5;
  key.whiteBalanceKelvin = 5600;
  key.asShotKelvin = 5600;
  key.highlightRecovery = 1;
  key.gamma = gamma;
  key.gamut = 2;
  key.iso = 800;
  key.analogGain = 1.0f;
  return key;
}

void BuildOne(benchmark::State& state, uint32_t gamma, uint16_t generation) {
  auto setup = std::make_unique<ColourSetup>();
  ColourSetupKey key = TypicalKey(gamma);
  key.colorScienceGen = generation;
  key.toneCurveContrast = 1.2f;
  key.toneCurveSaturation = 1.0f;
  key.toneCurveMidpoint = 0.4f;
  key.toneCurveHighlights = 1.0f;
  key.toneCurveShadows = 1.0f;
  key.toneCurveWhiteLevel = 1.0f;
  for (auto _ : state) {
    if (!BuildColourSetup(*setup, key)) state.SkipWithError("key does not build");
    benchmark::DoNotOptimize(setup->curveLut[1000]);
  }
}

void BM_BuildExtendedVideoGen5(benchmark::State& state) { BuildOne(state, 2, 5); }
void BM_BuildFilmGen4(benchmark::State& state) { BuildOne(state, 0, 4); }
void BM_BuildCustomGen4(benchmark::State& state) { BuildOne(state, 3, 4); }
void BM_BuildPq(benchmark::State& state) { BuildOne(state, 6, 5); }
void BM_BuildLinear(benchmark::State& state) { BuildOne(state, 4, 5); }
BENCHMARK(BM_BuildExtendedVideoGen5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFilmGen4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildCustomGen4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPq)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLinear)->Unit(benchmark::kMicrosecond);

// A hit on the most recently used slot: lock, one key comparison, pin, unpin.
void BM_CacheHitHead(benchmark::State& state) {
  ColourSetupCache cache;
  const ColourSetupKey key = TypicalKey();
  if (!cache.Get(key)) state.SkipWithError("key does not build");
  for (auto _ : state) {
    ColourSetupRef setup = cache.Get(key);
    benchmark::DoNotOptimize(setup.get());
  }
}
BENCHMARK(BM_CacheHitHead);

// The worst hit: the least recently used of 32 full slots, found after 31
// other comparisons and moved to the head; asking for the 32 keys in the
// order they were built always asks for the one at the tail.
void BM_CacheHitTail(benchmark::State& state) {
  ColourSetupCache cache;
  ColourSetupKey keys[32];
  for (int i = 0; i < 32; ++i) {
    keys[i] = TypicalKey();
    keys[i].exposure = 0.125f * static_cast<float>(i);
    if (!cache.Get(keys[i])) state.SkipWithError("key does not build");
  }
  int next = 0;
  for (auto _ : state) {
    ColourSetupRef setup = cache.Get(keys[next]);
    benchmark::DoNotOptimize(setup.get());
    next = (next + 1) & 31;
  }
}
BENCHMARK(BM_CacheHitTail);

// The process-wide cache as jobs use it.
void BM_GetColourSetupHit(benchmark::State& state) {
  const ColourSetupKey key = TypicalKey();
  if (!GetColourSetup(key)) state.SkipWithError("key does not build");
  for (auto _ : state) {
    ColourSetupRef setup = GetColourSetup(key);
    benchmark::DoNotOptimize(setup.get());
  }
}
BENCHMARK(BM_GetColourSetupHit);
BENCHMARK(BM_GetColourSetupHit)->Threads(4);

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
