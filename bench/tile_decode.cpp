// Tile decoders on a 4096 x 2160 test-encoder frame of each coding mode
// (4080 x 2160 in the 24-wide macroblocks of coding modes 2 and 3),
// single thread, every tile in turn:
//
// - Frame/<content>/<mode>/<scale>/<lanes>: the whole table-C decode of a
//   frame, per coding mode and scale (coding mode 3 has no full-scale decode). Compare
//   scales of one mode, and the lane sets (scalar, SSE 4.1, and AVX2 where
//   the configuration builds it), as ratios within one run.
// - Scene/<size>/<scale>/<lanes>: the same for the demo's drawn test scene,
//   encoded near-losslessly in coding mode 0 (the picture benchmark's frame),
//   at 4096 x 2160 and 1920 x 1080.
// - Store/<mode>/<lanes>: the transform-and-store stage alone at full scale,
//   over coefficient records decoded beforehand: every block's transform into
//   the planes, then each tile's deblocking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "isa/inverse_transforms.h"
#include "isa/kernel_selection.h"
#include "isa/tile_decoders.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"
#include "demo_scene.h"
#include "platform/cpu_features.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/tile_job.h"

namespace kestrix {
namespace {

constexpr uint16_t kWidth = 4096, kHeight = 2160;

// Two kinds of content, both with large first coefficients: "smooth", sparse
// detail at low frequencies, and "detailed", a coefficient at every second
// position of every block (fine texture or a light quantiser).
template <class Levels>
void FillBlock(Levels& block, std::mt19937& random, int spread, bool detailed) {
  block[0] = static_cast<int32_t>(random() % 1201) - 600;
  const int n = static_cast<int>(block.size());
  for (int p = 1; p < n; ++p) {
    const unsigned odds = detailed ? 2 : p < 10 ? 2 : p < 30 ? 6 : 24;
    if (random() % odds == 0) block[p] = static_cast<int32_t>(random() % (2 * spread + 1)) - spread;
  }
}

const std::vector<uint8_t>& Frame(int mode, bool detailed) {
  static std::map<int, std::vector<uint8_t>> frames;
  const int key = 2 * mode + (detailed ? 1 : 0);
  auto found = frames.find(key);
  if (found != frames.end()) return found->second;
  std::mt19937 random(42 + mode);
  const test::MacroblockSize mb = test::MacroblockSizeOf(mode);
  // Whole macroblocks: 4080 columns in coding modes 2 and 3 (24-wide).
  const uint16_t width = static_cast<uint16_t>(kWidth / mb.width * mb.width);
  const size_t count = static_cast<size_t>(width / mb.width) * (kHeight / mb.height);
  test::FrameHeaderBuilder builder;
  builder.Quantiser(4).NoiseLevels(600, 1200).NoiseSeeds(1, 2);
  std::vector<uint8_t> bytes;
  if (mode == 0) {
    std::vector<test::Mode0MacroblockLevels> mbs(count);
    for (auto& m : mbs) {
      FillBlock(m.y0, random, 40, detailed);
      FillBlock(m.y1, random, 40, detailed);
      FillBlock(m.a, random, 20, detailed);
      FillBlock(m.b, random, 20, detailed);
      m.sideInfo = random() & 0xFF;
    }
    bytes = test::EncodeMode0Frame(builder, width, kHeight, mbs, 8, 8, 2);
  } else {
    const std::array<int, 2> positions = test::PartitionedBlockPositions(mode);
    std::vector<test::PartitionedMacroblockLevels> mbs(count);
    for (auto& m : mbs) {
      for (auto* block : {&m.y0, &m.y1, &m.a, &m.b}) {
        block->assign(positions[block == &m.y0 || block == &m.y1 ? 0 : 1], 0);
        FillBlock(*block, random, block == &m.a || block == &m.b ? 20 : 40, detailed);
      }
      m.sideInfo = random() & 0xFF;
    }
    bytes = test::EncodePartitionedFrame(builder, mode, width, kHeight, mbs, 8, 8, 2, mode == 3 ? 1 : 0);
  }
  return frames.emplace(key, std::move(bytes)).first->second;
}

// The demo scene's first frame as the picture benchmark encodes it.
const std::vector<uint8_t>& SceneFrame(uint16_t width, uint16_t height) {
  static std::map<int, std::vector<uint8_t>> frames;
  const int key = width * 65536 + height;
  auto found = frames.find(key);
  if (found != frames.end()) return found->second;
  const demo::DemoScene scene(width, height);
  return frames.emplace(key, test::EncodeMode0Image(scene.Frame(0), 16, 8)).first->second;
}

template <class Lanes>
bool Unsupported(benchmark::State& state) {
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

#if KX_AVX_BUILDS
const TileDecoderTables kAvx2TileTables{&avx2::TileDecoderTableC, &avx2::TileDecoderTableD,
                                        &avx2::TileDecoderTableE};
#endif

template <class Lanes>
const TileDecoderTables& TablesOf() {
  if constexpr (std::is_same_v<Lanes, scalar::Lanes>) return test::kScalarTileTables;
#if KX_AVX_BUILDS
  else if constexpr (std::is_same_v<Lanes, avx2::Lanes>) return kAvx2TileTables;
#endif
  else return test::kSse41TileTables;
}

template <class Lanes>
void WholeFrame(benchmark::State& state, const std::vector<uint8_t>& frame, int scale) {
  if (Unsupported<Lanes>(state)) return;
  test::TileJobOptions options;
  options.scale = scale;
  const test::TileJob job(frame, options);
  const TileDecode kernel = test::TileKernelOf(TablesOf<Lanes>(), job, test::TileTable::Samples, scale);
  test::TileJobOutput outputs = job.FreshOutputs(0);
  for (auto _ : state) {
    for (uint32_t row = 0; row < job.Header().tileRows; ++row) {
      for (uint32_t column = 0; column < job.Header().tileColumns; ++column) {
        TileContext context = job.ContextOf(column, row, outputs);
        benchmark::DoNotOptimize(kernel(&context, &job.State(), frame.data()));
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  const double pixels = double(job.Header().frameWidth) * job.Header().frameHeight;
  state.counters["ns/pixel"] =
      benchmark::Counter(pixels * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}

// The full-scale store stage over records of table D: per macroblock the
// four transforms into the planes, per tile the deblocking.
template <class Lanes>
void StoreStage(benchmark::State& state, int mode) {
  if (Unsupported<Lanes>(state)) return;
  test::TileJobOptions recordOptions;
  recordOptions.table = test::TileTable::Coefficients;
  const test::TileJob recordJob(Frame(mode, false), recordOptions);
  const test::TileJobOutput records =
      recordJob.Run(test::TileKernelOf(test::kSse41TileTables, recordJob, test::TileTable::Coefficients, 0));
  test::TileJobOptions options;
  const test::TileJob job(Frame(mode, false), options);
  test::TileJobOutput outputs = job.FreshOutputs(0);
  // Side information as the decoder leaves it.
  outputs.sideInfo = records.sideInfo;
  const ScaledBlockEntry& e = ScaledBlocks(mode, 0);
  const int np = e.lumaRows * e.lumaWidth / 2, nd = e.chromaRows * e.chromaColumns;
  const uint32_t recordValues = CoefficientRecordValues(mode, 0);
  const int16_t* all = reinterpret_cast<const int16_t*>(records.plane0.data());
  using T = InverseTransforms<Lanes>;
  using T12 = TwelvePointTransforms<Lanes>;
  const float* h0 = TransformFactors::Plane0Horizontal[mode][0];
  const float* v0 = TransformFactors::Plane0Vertical[mode][0];
  const float* hd = TransformFactors::DifferenceHorizontal[mode][0];
  const float* vd = TransformFactors::DifferenceVertical[mode][0];
  const DeblockGroup group = mode == 2 ? DeblockGroup::B : DeblockGroup::A;
  for (auto _ : state) {
    for (uint32_t row = 0; row < job.Header().tileRows; ++row) {
      for (uint32_t column = 0; column < job.Header().tileColumns; ++column) {
        TileContext t = job.ContextOf(column, row, outputs);
        const int32_t pitch0 = 2 * t.plane0Stride, pitchC = 2 * t.diffStride;
        for (uint32_t r = 0; r < t.tileBlocksDown; ++r) {
          for (uint32_t m = 0; m < t.tileBlocksAcross; ++m) {
            const int16_t* rec = all + size_t{recordValues} * (t.firstBlock + r * t.blocksAcross + m);
            uint16_t* p0 = t.plane0 + size_t{r} * e.lumaRows * t.plane0Stride + m * e.lumaWidth;
            const size_t c = size_t{r} * e.chromaRows * t.diffStride + m * e.chromaColumns;
            for (int k = 0; k < 2; ++k) {
              uint16_t* d = p0 + k * e.lumaWidth / 2;
              if (mode == 0) T::InverseTransform8x8(d, pitch0, rec + k * np);
              else if (np == 144) T12::ScaledInverseTransform12x12(d, pitch0, rec + k * np, h0, v0);
              else T::ScaledInverseTransform8x8(d, pitch0, rec + k * np, h0, v0);
            }
            for (int k = 0; k < 2; ++k) {
              int16_t* d = (k == 0 ? t.planeA : t.planeB) + c;
              const int16_t* coefficients = rec + 2 * np + k * nd;
              if (mode == 0) T::InverseTransform8x4(d, pitchC, coefficients);
              else if (nd == 72) T12::ScaledInverseTransform12x6(d, pitchC, coefficients, hd, vd);
              else T::ScaledInverseTransform8x4(d, pitchC, coefficients, hd, vd);
            }
          }
        }
        if (group == DeblockGroup::B) DeblockTile<Lanes, DeblockGroup::B, 2>(&t);
        else DeblockTile<Lanes, DeblockGroup::A, 1>(&t);
      }
    }
    benchmark::ClobberMemory();
  }
}

const char* kScaleNames[4] = {"full", "half", "quarter", "eighth"};

// Registers name/<lanes> for each lane set built, run(state, lanes) calling
// the benchmark body with the lane set as a type.
template <class Body>
void RegisterForEachLaneSet(const std::string& name, Body body) {
  auto add = [&](const char* lanes, auto type) {
    benchmark::RegisterBenchmark((name + "/" + lanes).c_str(), [=](benchmark::State& s) { body(s, type); })
        ->Unit(benchmark::kMillisecond);
  };
  add("scalar", std::type_identity<scalar::Lanes>{});
  add("sse41", std::type_identity<sse41::Lanes>{});
#if KX_AVX_BUILDS
  add("avx2", std::type_identity<avx2::Lanes>{});
#endif
}

int RegisterAll() {
  for (bool detailed : {false, true}) {
    for (int mode = 0; mode < 4; ++mode) {
      for (int scale = mode == 3 ? 1 : 0; scale < 4; ++scale) {
        const std::string name = std::string("Frame/") + (detailed ? "detailed" : "smooth") + "/mode" +
                                 std::to_string(mode) + "/" + kScaleNames[scale];
        RegisterForEachLaneSet(name, [=](benchmark::State& s, auto lanes) {
          WholeFrame<typename decltype(lanes)::type>(s, Frame(mode, detailed), scale);
        });
      }
    }
  }
  for (const auto& [width, height] : {std::pair<uint16_t, uint16_t>{4096, 2160}, {1920, 1080}}) {
    for (int scale = 0; scale < 4; ++scale) {
      const std::string name =
          "Scene/" + std::to_string(width) + "x" + std::to_string(height) + "/" + kScaleNames[scale];
      RegisterForEachLaneSet(name, [=](benchmark::State& s, auto lanes) {
        WholeFrame<typename decltype(lanes)::type>(s, SceneFrame(width, height), scale);
      });
    }
  }
  for (int mode : {0, 1, 2}) {
    RegisterForEachLaneSet("Store/mode" + std::to_string(mode), [=](benchmark::State& s, auto lanes) {
      StoreStage<typename decltype(lanes)::type>(s, mode);
    });
  }
  return 0;
}
const int kRegistered = RegisterAll();

}  // namespace
}  // namespace kestrix

BENCHMARK_MAIN();
