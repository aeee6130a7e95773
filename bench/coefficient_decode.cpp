// Coefficient decoding throughput in bits of bitstream per second (and codes
// per second in coding mode 0), from levels of a synthetic image: coding-mode-0
// tiles into coefficient records with noise on, scalar against SSE 4.1 builds;
// the tile loop alone (noise off); coding-mode-1/2 partitioned tiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "isa/coefficient_decode.h"
#include "isa/coefficient_records.h"
#include "isa/partitioned_reader.h"
#include "tests/support/image_encoder.h"
#include "tests/support/test_encoder.h"

namespace {

using kestrix::test::Mode0MacroblockLevels;

constexpr uint16_t kWidth = 1024;
constexpr uint16_t kHeight = 128;

// Smooth gradients with texture and edges, roughly like a camera frame.
kestrix::test::Mode0Planes SyntheticPlanes() {
  kestrix::test::Mode0Planes planes;
  planes.width = kWidth;
  planes.height = kHeight;
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>(seed >> 24) - 128;
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double v = 2048 + 900 * std::sin(x * 0.013) * std::cos(y * 0.021) + ((x / 37 + y / 23) % 2 ? 300 : -300) +
                       noise() / 4.0;
      planes.plane0.push_back(static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0)));
    }
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      planes.a.push_back(static_cast<int16_t>(200 * std::sin(x * 0.02) + noise() / 16));
      planes.b.push_back(static_cast<int16_t>(-150 * std::cos(y * 0.03) + noise() / 16));
    }
  }
  return planes;
}

const std::vector<Mode0MacroblockLevels>& ImageLevels() {
  static const std::vector<Mode0MacroblockLevels> levels = kestrix::test::Mode0LevelsFromPlanes(SyntheticPlanes());
  return levels;
}

struct ZeroNoise {
  static void Plane0Block8x8Mode0(int16_t* block, uint64_t state[2], const int16_t*) {
    std::fill(block, block + 64, int16_t{0});
    for (int i = 0; i < 4; ++i) kestrix::NoiseGeneratorStep(state);
  }
  static void DiffBlock8x4Mode0(int16_t* block, uint64_t state[2], const int16_t*) {
    std::fill(block, block + 32, int16_t{0});
    kestrix::NoiseGeneratorStep(state);
  }
};

struct RecordSink {
  int16_t* records;
  unsigned blocksPerRow;
  kestrix::Mode0Arrays Arrays(unsigned row, unsigned column) {
    int16_t* r = records + 192 * (row * blocksPerRow + column);
    return {r, r + 64, r + 128, r + 160};
  }
  void Store(kestrix::Mode0Block, const kestrix::Mode0Arrays&) {}
};

void ReportRate(benchmark::State& state, uint64_t bits) {
  state.counters["bitstream"] =
      benchmark::Counter(static_cast<double>(bits) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

// Codes (first-coefficient, remaining-coefficient and end-of-block) of a
// coding-mode-0 tile of `macroblocks` macroblocks with s-bit side fields.
uint64_t Mode0Codes(const std::vector<uint8_t>& frame, uint32_t size, size_t macroblocks, unsigned sideBits) {
  kestrix::TileBitReader::CopyBuffer copy;
  kestrix::TileBitReader reader(copy, frame.data(), size, 0, size);
  uint64_t codes = 0;
  for (size_t m = 0; m < macroblocks; ++m) {
    for (int block = 0; block < 4; ++block) {
      reader.Refill();
      const kestrix::CodeLookupEntry& first = kestrix::ResolveCode(kestrix::DcCodeTable, reader.Peek32());
      reader.Consume(first.prefixLength + first.size);
      ++codes;
      for (;;) {
        reader.Refill();
        const kestrix::CodeLookupEntry& code = kestrix::ResolveCode(kestrix::AcCodeTable, reader.Peek32());
        reader.Consume(code.prefixLength + code.size);
        ++codes;
        if (code.run == kestrix::kEobRun || !code.IsLeaf()) break;
      }
    }
    reader.Refill();
    reader.Consume(sideBits);
  }
  return codes;
}

void ReportCodes(benchmark::State& state, uint64_t codes) {
  state.counters["codes"] = benchmark::Counter(static_cast<double>(codes) * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

template <bool kEighth, class Noise>
void Mode0Tile(benchmark::State& state) {
  const std::vector<Mode0MacroblockLevels>& levels = ImageLevels();
  std::vector<uint8_t> frame = kestrix::test::EncodeMode0Tile(levels, 8);
  const uint64_t bits = 8 * frame.size();
  const uint32_t size = static_cast<uint32_t>(frame.size());
  frame.resize(frame.size() + kestrix::kBitstreamReadAhead);
  std::vector<int16_t> records(192 * levels.size());
  std::vector<uint8_t> side(levels.size());
  std::vector<uint32_t> factors(64, 65536);
  const int16_t amplitude[96] = {};
  kestrix::Mode0TileInput tile;
  tile.frame = frame.data();
  tile.frameSize = size;
  tile.extentSize = size;
  tile.blocksPerRow = kWidth / 16;
  tile.blockRows = kHeight / 8;
  tile.sideInfoBits = 8;
  tile.sideInfo = side.data();
  tile.sideInfoRowPitch = kWidth / 16;
  RecordSink sink{records.data(), kWidth / 16};
  for (auto _ : state) {
    uint64_t noise[2] = {1, 2};
    const bool ok = kestrix::DecodeMode0Tile<kEighth, Noise>(tile, {factors.data(), factors.data()}, noise,
                                                             amplitude, sink);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  ReportRate(state, bits);
  ReportCodes(state, Mode0Codes(frame, size, levels.size(), 8));
}

void PartitionedTile(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int scale = static_cast<int>(state.range(1));
  // The image's levels in coding order, widened to the mode's block sizes.
  std::vector<kestrix::test::PartitionedMacroblockLevels> mbs;
  const std::array<int, 2> positions = kestrix::test::PartitionedBlockPositions(mode);
  for (const Mode0MacroblockLevels& mb : ImageLevels()) {
    auto& p = mbs.emplace_back();
    p.y0.assign(mb.y0.begin(), mb.y0.end());
    p.y1.assign(mb.y1.begin(), mb.y1.end());
    p.a.assign(mb.a.begin(), mb.a.end());
    p.b.assign(mb.b.begin(), mb.b.end());
    for (auto* block : {&p.y0, &p.y1}) block->resize(positions[0], 0);
    for (auto* block : {&p.a, &p.b}) block->resize(positions[1], 0);
  }
  const auto parts = kestrix::test::EncodePartitionedTile(mode, mbs, 8);
  std::vector<uint8_t> frame;
  uint32_t offsets[4], sizes[4];
  for (int k = 0; k < 4; ++k) {
    offsets[k] = static_cast<uint32_t>(frame.size());
    sizes[k] = static_cast<uint32_t>(parts[k].size());
    frame.insert(frame.end(), parts[k].begin(), parts[k].end());
  }
  uint64_t bits = 0;
  for (int k = 0; k < 4 - scale; ++k) bits += 8 * uint64_t{sizes[k]};
  frame.resize(frame.size() + kestrix::kBitstreamReadAhead);
  const kestrix::PartitionedScaleParams params = kestrix::PartitionedParams(mode, scale);
  std::vector<uint32_t> factors(144, 65536);
  std::vector<int16_t> blocks(4 * 144);
  std::vector<uint8_t> side(mbs.size());
  for (auto _ : state) {
    kestrix::BlockCursor cursor;
    kestrix::BlockCursor::Init(&cursor, frame.data(), offsets, sizes, frame.size());
    int32_t predictors[3] = {};
    for (size_t m = 0; m < mbs.size(); ++m) {
      for (int b = 0; b < 4; ++b) {
        const kestrix::PartitionedBlockParams& block = b < 2 ? params.plane0 : params.diff;
        kestrix::DecodePartitionedBlock(cursor, predictors[b < 2 ? 0 : b - 1], block.positions, block.scan,
                                        block.map, block.limit, factors.data(), blocks.data() + 144 * b,
                                        block.mapEntries);
      }
      kestrix::ReadSideInfoField(cursor, 8, 1, side.data() + m);
    }
    benchmark::DoNotOptimize(blocks.data());
    benchmark::ClobberMemory();
  }
  ReportRate(state, bits);
}


using RecordDecoder = bool (*)(const kestrix::Mode0TileInput&, const kestrix::Mode0Dequant&, uint64_t*,
                               const int16_t*, int16_t*, uint32_t, bool);

void Mode0Records(benchmark::State& state, RecordDecoder decode, bool eighth) {
  const std::vector<Mode0MacroblockLevels>& levels = ImageLevels();
  std::vector<uint8_t> frame = kestrix::test::EncodeMode0Tile(levels, 8);
  const uint64_t bits = 8 * frame.size();
  const uint32_t size = static_cast<uint32_t>(frame.size());
  frame.resize(frame.size() + kestrix::kBitstreamReadAhead);
  std::vector<int16_t> records(kestrix::kMode0RecordValues * levels.size());
  std::vector<uint8_t> side(levels.size());
  std::vector<uint32_t> factors(64, 65536);
  int16_t amplitude[96];
  for (int i = 0; i < 96; ++i) amplitude[i] = static_cast<int16_t>(i < 32 ? 172 : 86);
  kestrix::Mode0TileInput tile;
  tile.frame = frame.data();
  tile.frameSize = size;
  tile.extentSize = size;
  tile.blocksPerRow = kWidth / 16;
  tile.blockRows = kHeight / 8;
  tile.sideInfoBits = 8;
  tile.sideInfo = side.data();
  tile.sideInfoRowPitch = kWidth / 16;
  for (auto _ : state) {
    uint64_t noise[2] = {1, 2};
    const bool ok = decode(tile, {factors.data(), factors.data()}, noise, amplitude, records.data(), kWidth / 16,
                           eighth);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  ReportRate(state, bits);
  ReportCodes(state, Mode0Codes(frame, size, levels.size(), 8));
}

BENCHMARK_CAPTURE(Mode0Records, full/scalar, kestrix::scalar::DecodeMode0TileRecords, false);
BENCHMARK_CAPTURE(Mode0Records, full/sse41, kestrix::sse41::DecodeMode0TileRecords, false);
BENCHMARK_CAPTURE(Mode0Records, eighth/scalar, kestrix::scalar::DecodeMode0TileRecords, true);
BENCHMARK_CAPTURE(Mode0Records, eighth/sse41, kestrix::sse41::DecodeMode0TileRecords, true);
BENCHMARK_TEMPLATE(Mode0Tile, false, ZeroNoise)->Name("Mode0Tile/full/no-noise");
BENCHMARK_TEMPLATE(Mode0Tile, true, ZeroNoise)->Name("Mode0Tile/eighth/no-noise");
BENCHMARK(PartitionedTile)->ArgNames({"mode", "scale"})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 2});

}  // namespace

BENCHMARK_MAIN();
