// Coding-mode-0 tiles: levels written by the test encoder come back from the
// decoder, and the reader's budget, side information, noise order and failure
// behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "entropy_test_sinks.h"
#include "isa/coefficient_decode.h"
#include "tests/support/bit_writer.h"
#include "tests/support/test_encoder.h"
#include "tests/support/vlc_coder.h"

namespace kestrix {
namespace {

using test::BitWriter;
using test::Mode0MacroblockLevels;
using test::RecordSink;

struct TileRun {
  bool ok = false;
  RecordSink sink{0};
  uint64_t state[2] = {0x0123456789ABCDEFull, 0x0F1E2D3C4B5A6978ull};
};

struct TileOptions {
  unsigned blocksPerRow = 1;
  unsigned rows = 1;
  unsigned sideBits = 0;
  uint8_t* side = nullptr;
  uint32_t sidePitch = 0;
  int64_t sizeOverride = -1;  // extent size in bytes; default: the tile's bytes
  const uint32_t* luma = nullptr;
  const uint32_t* chroma = nullptr;
  int16_t initial = 0;
};

template <bool kEighth = false, class Noise = test::ZeroNoise>
TileRun DecodeTile(const std::vector<uint8_t>& tile, const TileOptions& options = {}) {
  static const std::array<uint32_t, 64> unitLuma = test::UnitFactors64();
  static const std::array<uint32_t, 32> unitChroma = test::UnitFactors32();
  const std::vector<uint8_t> frame = test::WithMargin(tile);
  Mode0TileInput input;
  input.frame = frame.data();
  input.frameSize = tile.size();
  input.extentOffset = 0;
  input.extentSize = options.sizeOverride >= 0 ? static_cast<uint32_t>(options.sizeOverride) : tile.size();
  input.blocksPerRow = static_cast<uint16_t>(options.blocksPerRow);
  input.blockRows = static_cast<uint16_t>(options.rows);
  input.sideInfoBits = static_cast<uint8_t>(options.sideBits);
  input.sideInfo = options.side;
  input.sideInfoRowPitch = options.sidePitch;
  const Mode0Dequant dequant{options.luma ? options.luma : unitLuma.data(),
                             options.chroma ? options.chroma : unitChroma.data()};
  TileRun run;
  run.sink = RecordSink(options.blocksPerRow * options.rows, options.initial);
  run.sink.blocksPerRow = options.blocksPerRow;
  const int16_t amplitude[96] = {};
  run.ok = DecodeMode0Tile<kEighth, Noise>(input, dequant, run.state, amplitude, run.sink);
  return run;
}

// What a unit-factor decode without noise gives for a block's levels.
template <size_t N>
std::array<int16_t, N> Expected(const std::array<int32_t, N>& levels, const int8_t* scan) {
  std::array<int16_t, N> out{};
  for (size_t k = 0; k < N; ++k) out[scan[k]] = static_cast<int16_t>(levels[k]);
  return out;
}

void ExpectMacroblocks(const TileRun& run, const std::vector<Mode0MacroblockLevels>& mbs) {
  ASSERT_EQ(run.sink.records.size(), mbs.size());
  for (size_t i = 0; i < mbs.size(); ++i) {
    EXPECT_EQ(run.sink.records[i].y0, Expected(mbs[i].y0, ScanLuma)) << "macroblock " << i;
    EXPECT_EQ(run.sink.records[i].y1, Expected(mbs[i].y1, ScanLuma)) << "macroblock " << i;
    EXPECT_EQ(run.sink.records[i].a, Expected(mbs[i].a, ScanChroma)) << "macroblock " << i;
    EXPECT_EQ(run.sink.records[i].b, Expected(mbs[i].b, ScanChroma)) << "macroblock " << i;
  }
}

// Packs (run, level) pairs into consecutive blocks (Y0, Y1, A, B, Y0, ...),
// a pair going to the next block when it would not fit.
std::vector<Mode0MacroblockLevels> PackRuns(const std::vector<std::pair<int, int32_t>>& pairs,
                                            const std::vector<int32_t>& firstLevels) {
  std::vector<Mode0MacroblockLevels> mbs;
  size_t block = 0;
  size_t next = 1;
  size_t pair = 0;
  size_t first = 0;
  auto levelsOf = [&](size_t b) -> std::pair<int32_t*, size_t> {
    Mode0MacroblockLevels& mb = mbs[b / 4];
    switch (b % 4) {
      case 0: return {mb.y0.data(), 64};
      case 1: return {mb.y1.data(), 64};
      case 2: return {mb.a.data(), 32};
      default: return {mb.b.data(), 32};
    }
  };
  while (pair < pairs.size() || first < firstLevels.size()) {
    if (block / 4 >= mbs.size()) mbs.emplace_back();
    auto [levels, n] = levelsOf(block);
    if (next == 1 && first < firstLevels.size()) levels[0] = firstLevels[first++];
    if (pair < pairs.size() && next + pairs[pair].first < n) {
      next += pairs[pair].first;
      levels[next++] = pairs[pair++].second;
      continue;
    }
    ++block;
    next = 1;
  }
  return mbs;
}

// Every remaining-coefficient code (each run with each size, at both ends of
// the size's range and both signs) and every first-coefficient size.
TEST(EntropyMode0Decode, EveryCodeOfBothTablesRoundTrips) {
  std::vector<std::pair<int, int32_t>> pairs;
  for (int size = 1; size <= 12; ++size) {
    for (int run = 0; run < 16; ++run) {
      const int32_t low = 1 << (size - 1);
      const int32_t high = (1 << size) - 1;
      for (int32_t level : {low, -low, high, -high}) pairs.emplace_back(run, level);
    }
  }
  // First coefficients whose differences run through every size, both ends.
  std::vector<int32_t> lumaDiffs;
  for (int size = 0; size <= 15; ++size) {
    const int32_t low = size ? 1 << (size - 1) : 0;
    const int32_t high = (1 << size) - 1;
    for (int32_t d : {low, -low, high, -high}) lumaDiffs.push_back(d);
  }
  std::vector<Mode0MacroblockLevels> mbs = PackRuns(pairs, {});
  TileOptions options;
  options.blocksPerRow = 7;
  options.rows = static_cast<unsigned>((std::max(mbs.size(), lumaDiffs.size() / 2) + 6) / 7);
  mbs.resize(options.blocksPerRow * options.rows);
  int32_t luma = 0, a = 0, b = 0;
  size_t diff = 0;
  for (Mode0MacroblockLevels& mb : mbs) {
    for (int32_t* first : {&mb.y0[0], &mb.y1[0]}) {
      luma += diff < lumaDiffs.size() ? lumaDiffs[diff++] : 1;
      *first = luma;
    }
    mb.a[0] = a += 3;
    mb.b[0] = b -= 5;
  }
  const TileRun run = DecodeTile(test::EncodeMode0Tile(mbs, 0), options);
  EXPECT_TRUE(run.ok);
  ExpectMacroblocks(run, mbs);
}

TEST(EntropyMode0Decode, ZeroRunsAndWrappingCodingIndex) {
  std::vector<Mode0MacroblockLevels> mbs(3);
  mbs[0].y0[17] = 9;    // ZRL then 0/1
  mbs[0].y1[63] = -40;  // three ZRLs and run 14
  mbs[0].a[31] = 2;     // ZRL and run 14
  mbs[0].b[16] = 1;     // run 15
  mbs[0].b[17] = -1;
  mbs[1].y0[1] = 4;
  mbs[1].y0[63] = 5;  // after 61 zeros
  for (int k = 0; k < 64; ++k) mbs[2].y1[k] = (k % 7) - 3 ? (k % 7) - 3 : 12;
  for (int k = 0; k < 32; ++k) mbs[2].a[k] = 100 - 6 * k;
  TileOptions options;
  options.blocksPerRow = 3;
  const TileRun run = DecodeTile(test::EncodeMode0Tile(mbs, 0), options);
  EXPECT_TRUE(run.ok);
  ExpectMacroblocks(run, mbs);

  // Sixteen ZRLs carry a luma block's index through all 64 positions back to
  // where it started, so the next 0/1 lands on coding index 1.
  BitWriter bits;
  test::PutDcDifference(bits, 0);
  for (int i = 0; i < 16; ++i) test::PutZrl(bits);
  test::PutAc(bits, 0, 5);
  test::PutEob(bits);
  for (int block = 0; block < 3; ++block) {
    test::PutDcDifference(bits, 0);
    test::PutEob(bits);
  }
  bits.AlignToByte();
  const TileRun wrapped = DecodeTile(bits.Bytes());
  EXPECT_TRUE(wrapped.ok);
  EXPECT_EQ(wrapped.sink.records[0].y0[ScanLuma[1]], 5);
  // A colour-difference block wraps at 32: two ZRLs and run 0 give index 1.
  BitWriter chroma;
  for (int block = 0; block < 2; ++block) {
    test::PutDcDifference(chroma, 0);
    test::PutEob(chroma);
  }
  test::PutDcDifference(chroma, 0);
  test::PutZrl(chroma);
  test::PutZrl(chroma);
  test::PutAc(chroma, 0, -3);
  test::PutEob(chroma);
  test::PutDcDifference(chroma, 0);
  test::PutEob(chroma);
  chroma.AlignToByte();
  const TileRun chromaRun = DecodeTile(chroma.Bytes());
  EXPECT_TRUE(chromaRun.ok);
  EXPECT_EQ(chromaRun.sink.records[0].a[ScanChroma[1]], -3);
}

// Y0 is predicted from the previous macroblock's Y1 (across rows as well), Y1
// from Y0, A and B from their own previous blocks.
TEST(EntropyMode0Decode, FirstCoefficientPredictorChains) {
  BitWriter bits;
  const int32_t diffs[3][4] = {{5, 3, 1, -1}, {0, -10, 0, 2}, {7, 0, -4, 0}};
  for (const auto& mb : diffs) {
    for (int32_t d : mb) {
      test::PutDcDifference(bits, d);
      test::PutEob(bits);
    }
  }
  bits.AlignToByte();
  TileOptions options;
  options.blocksPerRow = 2;
  options.rows = 2;
  options.sizeOverride = static_cast<int64_t>(bits.Bytes().size());
  // Only three macroblocks are coded: the fourth fails its budget.
  const TileRun run = DecodeTile(bits.Bytes(), options);
  EXPECT_FALSE(run.ok);
  const auto& r = run.sink.records;
  EXPECT_EQ(r[0].y0[0], 5);
  EXPECT_EQ(r[0].y1[0], 8);
  EXPECT_EQ(r[0].a[0], 1);
  EXPECT_EQ(r[0].b[0], -1);
  EXPECT_EQ(r[1].y0[0], 8);
  EXPECT_EQ(r[1].y1[0], -2);
  EXPECT_EQ(r[1].a[0], 1);
  EXPECT_EQ(r[1].b[0], 1);
  EXPECT_EQ(r[2].y0[0], 5);  // second row: still the chain of the first
  EXPECT_EQ(r[2].y1[0], 5);
  EXPECT_EQ(r[2].a[0], -3);
  EXPECT_EQ(r[2].b[0], 1);
}

TEST(EntropyMode0Decode, DequantisationArithmetic) {
  struct Case {
    uint32_t factor;
    int32_t level;
    int16_t value;
  };
  const Case cases[] = {
      {65536, -1, -1},          {65536, 4095, 4095},      {32768, 1, 1},   // 0.5 rounds up
      {32768, -1, 0},           {32767, 1, 0},            {98304, 3, 5},   // 1.5 x 3 = 4.5
      {98304, -3, -4},          {16 << 16, 4095, -16},    // 65520 wraps to 16 bits
      {0xFFFFFFFFu, 32767, static_cast<int16_t>(((0xFFFFFFFFll * 32767 + 32768) >> 16) & 0xFFFF)},
      {0xFFFFFFFFu, -32767, static_cast<int16_t>(((0xFFFFFFFFll * -32767 + 32768) >> 16) & 0xFFFF)},
  };
  for (const Case& c : cases) EXPECT_EQ(Dequantise(c.factor, c.level), c.value) << c.factor << " x " << c.level;

  // Each coefficient uses the factor of its position, not of its coding index.
  std::array<uint32_t, 64> luma;
  std::array<uint32_t, 32> chroma;
  for (int i = 0; i < 64; ++i) luma[i] = 65536u * (i + 1);
  for (int i = 0; i < 32; ++i) chroma[i] = 32768u * (i + 1);
  std::vector<Mode0MacroblockLevels> mbs(1);
  for (int k = 0; k < 64; ++k) mbs[0].y0[k] = k % 2 ? 1 : -1;
  for (int k = 0; k < 32; ++k) mbs[0].b[k] = 2;
  TileOptions options;
  options.luma = luma.data();
  options.chroma = chroma.data();
  const TileRun run = DecodeTile(test::EncodeMode0Tile(mbs, 0), options);
  ASSERT_TRUE(run.ok);
  for (int k = 0; k < 64; ++k) {
    const int position = ScanLuma[k];
    EXPECT_EQ(run.sink.records[0].y0[position], (k % 2 ? 1 : -1) * (position + 1)) << k;
  }
  for (int position = 0; position < 32; ++position) EXPECT_EQ(run.sink.records[0].b[position], position + 1);
}

// The generator: one step before the first macroblock, then per macroblock
// the fills Y0, Y1, A, B (ten steps), or at eighth scale four bare steps and
// the two colour-difference fills. Positions the bitstream does not write
// keep the fill.
TEST(EntropyMode0Decode, NoiseFillOrderAndCoverage) {
  auto stepped = [](uint64_t s0, uint64_t s1, int steps) {
    uint64_t state[2] = {s0, s1};
    for (int i = 0; i < steps; ++i) NoiseGeneratorStep(state);
    return std::array<uint64_t, 2>{state[0], state[1]};
  };
  std::vector<Mode0MacroblockLevels> mbs(2);
  mbs[0].y0[0] = 3;
  mbs[0].y0[5] = -2;
  mbs[0].y1[17] = 6;  // after a ZRL, which leaves the positions it skips alone
  mbs[1].b[3] = 1;
  TileOptions options;
  options.blocksPerRow = 2;
  const std::vector<uint8_t> tile = test::EncodeMode0Tile(mbs, 0);

  test::MarkerNoise::log.clear();
  TileRun run = DecodeTile<false, test::MarkerNoise>(tile, options);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(std::string(test::MarkerNoise::log.begin(), test::MarkerNoise::log.end()), "LLCCLLCC");
  const TileRun fresh;
  EXPECT_EQ((std::array<uint64_t, 2>{run.state[0], run.state[1]}), stepped(fresh.state[0], fresh.state[1], 1 + 2 * 10));
  const auto& y0 = run.sink.records[0].y0;
  for (int position = 0; position < 64; ++position) {
    const int16_t expected = position == 0 ? 3 : position == ScanLuma[5] ? -2 : test::MarkerNoise::kLuma;
    EXPECT_EQ(y0[position], expected) << position;
  }
  EXPECT_EQ(run.sink.records[0].y1[ScanLuma[17]], 6);
  EXPECT_EQ(run.sink.records[0].y1[ScanLuma[16]], test::MarkerNoise::kLuma);
  EXPECT_EQ(run.sink.records[1].b[ScanChroma[3]], 1);
  EXPECT_EQ(run.sink.records[1].b[ScanChroma[2]], test::MarkerNoise::kChroma);
  EXPECT_EQ(run.sink.records[1].a[0], 0);  // the first coefficient is always written

  test::MarkerNoise::log.clear();
  run = DecodeTile<true, test::MarkerNoise>(tile, options);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(std::string(test::MarkerNoise::log.begin(), test::MarkerNoise::log.end()), "CCCC");
  EXPECT_EQ((std::array<uint64_t, 2>{run.state[0], run.state[1]}), stepped(fresh.state[0], fresh.state[1], 1 + 2 * 6));

  // A tile without macroblocks reads nothing, succeeds and still takes its step.
  for (auto [perRow, rows] : {std::pair{0u, 3u}, std::pair{4u, 0u}}) {
    TileOptions empty;
    empty.blocksPerRow = perRow;
    empty.rows = rows;
    run = DecodeTile(std::vector<uint8_t>{}, empty);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ((std::array<uint64_t, 2>{run.state[0], run.state[1]}), stepped(fresh.state[0], fresh.state[1], 1));
  }
}

// Eighth scale: luma blocks keep their first coefficient only, colour-
// difference blocks positions 0, 4, 12, 20 and 28; the bits of everything
// else are still read.
TEST(EntropyMode0Decode, EighthScaleTruncation) {
  std::vector<Mode0MacroblockLevels> mbs(2);
  for (auto& mb : mbs) {
    for (int k = 0; k < 64; ++k) mb.y0[k] = mb.y1[k] = 10 + k;
    for (int k = 0; k < 32; ++k) mb.a[k] = -(k + 1), mb.b[k] = 2 * k + 1;
  }
  mbs[1].y0[0] = 500;
  TileOptions options;
  options.blocksPerRow = 2;
  options.initial = 999;
  const TileRun run = DecodeTile<true>(test::EncodeMode0Tile(mbs, 0), options);
  ASSERT_TRUE(run.ok);
  for (size_t m = 0; m < mbs.size(); ++m) {
    const auto& r = run.sink.records[m];
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(r.y0[i], i == 0 ? mbs[m].y0[0] : 999) << m << "/" << i;
      EXPECT_EQ(r.y1[i], i == 0 ? mbs[m].y1[0] : 999) << m << "/" << i;
    }
    const std::array<int16_t, 32> a = Expected(mbs[m].a, ScanChroma);
    const std::array<int16_t, 32> b = Expected(mbs[m].b, ScanChroma);
    for (int i = 0; i < 32; ++i) {
      const bool kept = i == 0 || i == 4 || i == 12 || i == 20 || i == 28;
      EXPECT_EQ(r.a[i], kept ? a[i] : 0) << m << "/" << i;
      EXPECT_EQ(r.b[i], kept ? b[i] : 0) << m << "/" << i;
    }
  }
}

// The eighth-scale decode passes over the luma codes in runs of several codes
// a lookup: it must end every block, fail every budget and reject every
// unassigned pattern where the code-by-code full-scale decode does. Random
// levels of every size, cut at every byte, and random bits.
TEST(EntropyMode0Decode, EighthScalePassesOverTheBitsTheFullDecodeReads) {
  std::mt19937 random(7);
  std::vector<Mode0MacroblockLevels> mbs(12);
  for (Mode0MacroblockLevels& mb : mbs) {
    for (auto* block : {&mb.y0, &mb.y1}) {
      for (size_t k = 1; k < block->size(); ++k) {
        if (random() % 3 == 0) (*block)[k] = static_cast<int32_t>(random() % 41) - 20;
        if (random() % 29 == 0) (*block)[k] = static_cast<int32_t>(random() % 8191) - 4095;
      }
      (*block)[0] = static_cast<int32_t>(random() % 4001) - 2000;
    }
    for (auto* block : {&mb.a, &mb.b}) {
      for (size_t k = 0; k < block->size(); ++k) {
        if (random() % 2 == 0) (*block)[k] = static_cast<int32_t>(random() % 61) - 30;
      }
    }
  }
  const std::vector<uint8_t> tile = test::EncodeMode0Tile(mbs, 0);
  std::vector<std::vector<uint8_t>> streams;
  for (size_t size = 0; size <= tile.size(); ++size) streams.emplace_back(tile.begin(), tile.begin() + size);
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> bits(64);
    for (uint8_t& byte : bits) byte = static_cast<uint8_t>(random());
    // Mostly short codes, as a run of the table sees them.
    if (i % 2) {
      for (uint8_t& byte : bits) byte &= static_cast<uint8_t>(random());
    }
    streams.push_back(bits);
  }
  for (size_t s = 0; s < streams.size(); ++s) {
    TileOptions options;
    options.blocksPerRow = 4;
    options.rows = 3;
    const TileRun full = DecodeTile<false>(streams[s], options);
    const TileRun eighth = DecodeTile<true>(streams[s], options);
    ASSERT_EQ(eighth.ok, full.ok) << "stream " << s;
    ASSERT_EQ(eighth.sink.stores, full.sink.stores) << "stream " << s;
    for (size_t m = 0; m < mbs.size(); ++m) {
      const auto& e = eighth.sink.records[m];
      const auto& f = full.sink.records[m];
      // In random bits a wrapping coding index can write a full-scale luma
      // block's position 0 again.
      if (s <= tile.size()) {
        ASSERT_EQ(e.y0[0], f.y0[0]) << "stream " << s << " macroblock " << m;
        ASSERT_EQ(e.y1[0], f.y1[0]) << "stream " << s << " macroblock " << m;
      }
      for (int i : kEighthChromaPositions) {
        ASSERT_EQ(e.a[i], f.a[i]) << "stream " << s << " macroblock " << m << " position " << i;
        ASSERT_EQ(e.b[i], f.b[i]) << "stream " << s << " macroblock " << m << " position " << i;
      }
    }
  }
}

// Bits of one macroblock coded Y0 (first difference d), Y1, A, B with EOB.
BitWriter OneMacroblock(int32_t firstDifference) {
  BitWriter bits;
  test::PutDcDifference(bits, firstDifference);
  test::PutAc(bits, 2, 7);
  test::PutEob(bits);
  for (int block = 0; block < 3; ++block) {
    test::PutDcDifference(bits, 0);
    test::PutEob(bits);
  }
  return bits;
}

// The budget is tested after each prefix and each remaining code; the
// suffix bits and the side information are covered only by the next test.
TEST(EntropyMode0Decode, BudgetEdges) {
  // First differences whose macroblock ends exactly on a byte boundary and
  // one bit after it.
  int32_t exact = -1, oneOver = -1;
  for (int32_t d = 0; d < 40000 && (exact < 0 || oneOver < 0); d = d ? d * 2 : 1) {
    const uint64_t bits = OneMacroblock(d > 32767 ? 32767 : d).BitCount();
    if (bits % 8 == 0 && exact < 0) exact = d;
    if (bits % 8 == 1 && oneOver < 0) oneOver = d;
  }
  ASSERT_GE(exact, 0);
  ASSERT_GE(oneOver, 0);
  struct Case {
    int32_t firstDifference;
    unsigned sideBits;
    bool ok;
  };
  const Case cases[] = {
      {exact, 0, true},    // the last EOB ends on the budget
      {oneOver, 0, false}, // one bit beyond
      {exact, 16, true},   // side information past the budget is not tested
  };
  for (const Case& c : cases) {
    BitWriter bits = OneMacroblock(c.firstDifference);
    const int64_t budgetBytes = static_cast<int64_t>(bits.BitCount() / 8);
    bits.Put(0xBEEF, c.sideBits);
    bits.AlignToByte();
    TileOptions options;
    options.sideBits = c.sideBits;
    options.sizeOverride = budgetBytes;
    EXPECT_EQ(DecodeTile(bits.Bytes(), options).ok, c.ok) << c.firstDifference << " " << c.sideBits;
  }
}

TEST(EntropyMode0Decode, SideInformationFields) {
  for (unsigned sideBits : {0u, 4u, 8u, 12u, 16u}) {
    const unsigned bytes = (sideBits + 7) / 8;
    // A field of no bits consumes nothing but still stores a zero byte.
    const unsigned stored = std::max(bytes, 1u);
    std::vector<Mode0MacroblockLevels> mbs(6);
    for (size_t i = 0; i < mbs.size(); ++i) {
      mbs[i].y0[0] = static_cast<int32_t>(i);
      mbs[i].a[1] = 2;
      mbs[i].sideInfo = sideBits ? (0xA5C3u * (i + 1)) & ((1u << sideBits) - 1) : 0;
    }
    const std::vector<uint8_t> tile = test::EncodeMode0Tile(mbs, sideBits);
    const unsigned frameBlocksPerRow = 5;
    std::vector<uint8_t> side(2 * frameBlocksPerRow * 2 + 8, 0xEE);
    TileOptions options;
    options.blocksPerRow = 3;
    options.rows = 2;
    options.sideBits = sideBits;
    options.side = side.data() + 1;
    options.sidePitch = frameBlocksPerRow * bytes;
    const TileRun run = DecodeTile(tile, options);
    ASSERT_TRUE(run.ok) << sideBits;
    ExpectMacroblocks(run, mbs);
    std::vector<uint8_t> expected(side.size(), 0xEE);
    for (unsigned row = 0; row < 2; ++row) {
      for (unsigned column = 0; column < 3; ++column) {
        const uint32_t value = mbs[row * 3 + column].sideInfo;
        for (unsigned b = 0; b < stored; ++b) {
          expected[1 + row * options.sidePitch + column * stored + b] = static_cast<uint8_t>(value >> (8 * b));
        }
      }
    }
    EXPECT_EQ(side, expected) << sideBits;

    // Without a row the fields are skipped, and the blocks still decode.
    options.side = nullptr;
    const TileRun skipped = DecodeTile(tile, options);
    EXPECT_TRUE(skipped.ok);
    ExpectMacroblocks(skipped, mbs);
  }
}

// A failed test: the blocks of that macroblock are still handed to the store
// step, the tile ends and the later macroblocks are never touched.
TEST(EntropyMode0Decode, OverrunEndsTheTileAfterTheMacroblock) {
  std::vector<Mode0MacroblockLevels> mbs(3);
  for (auto& mb : mbs) {
    for (int k = 0; k < 64; ++k) mb.y1[k] = k + 1;
  }
  const std::vector<uint8_t> all = test::EncodeMode0Tile(mbs, 0);
  const std::vector<uint8_t> first = test::EncodeMode0Tile(std::vector<Mode0MacroblockLevels>(1, mbs[0]), 0);
  TileOptions options;
  options.blocksPerRow = 3;
  options.sizeOverride = static_cast<int64_t>(first.size() + 20);  // inside the second macroblock's Y1
  const TileRun run = DecodeTile(all, options);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.sink.arraysCalls, 2u);
  EXPECT_EQ(run.sink.stores, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(run.sink.records[0].y1, Expected(mbs[0].y1, ScanLuma));
}

// A pattern that no code owns fails the tile at once, whatever budget is left.
TEST(EntropyMode0Decode, UnassignedCodesFail) {
  struct Case {
    const char* name;
    bool dcInvalid;
  };
  for (const Case c : {Case{"first coefficient", true}, Case{"remaining coefficient", false}}) {
    BitWriter bits;
    if (c.dcInvalid) {
      bits.PutString("1111111111111");
    } else {
      test::PutDcDifference(bits, 1);
      bits.PutString("1111111111111111");
    }
    for (int i = 0; i < 40; ++i) bits.Put(0, 8);  // far more budget than the codes need
    const TileRun run = DecodeTile(bits.Bytes());
    EXPECT_FALSE(run.ok) << c.name;
    EXPECT_EQ(run.sink.stores.size(), 4u) << c.name;
  }
}

// Offsets and sizes that point past the frame: the reader sees zeros beyond
// its buffer and the budget ends at the frame's end, so a tile of zero bits
// (which never codes an end of block) fails quickly instead of running on.
TEST(EntropyMode0Decode, HostileExtentsStayInsideTheFrame) {
  const std::vector<uint8_t> zeros(64, 0);
  const std::vector<uint8_t> frame = test::WithMargin(zeros);
  const std::array<uint32_t, 64> luma = test::UnitFactors64();
  const std::array<uint32_t, 32> chroma = test::UnitFactors32();
  const int16_t amplitude[96] = {};
  struct Case {
    uint32_t offset;
    uint32_t size;
  };
  for (const Case c : {Case{0, 0xFFFFFFFFu}, Case{0xFFFFFFF0u, 0xFFFFFFFFu}, Case{60, 1000}}) {
    Mode0TileInput input;
    input.frame = frame.data();
    input.frameSize = zeros.size();
    input.extentOffset = c.offset;
    input.extentSize = c.size;
    input.blocksPerRow = 100;
    input.blockRows = 100;
    RecordSink sink(100 * 100);
    sink.blocksPerRow = 100;
    uint64_t state[2] = {1, 2};
    EXPECT_FALSE((DecodeMode0Tile<false, test::ZeroNoise>(input, {luma.data(), chroma.data()}, state, amplitude, sink)));
    EXPECT_EQ(sink.arraysCalls, 1u);
  }
}

TEST(EntropyBitReader, LoadsStopAtTheReadableEnd) {
  const uint8_t bytes[12] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  struct Case {
    uint64_t readable;
    uint64_t at;
    uint64_t value;
  };
  const Case cases[] = {
      {12, 0, 0x1122334455667788ull}, {12, 4, 0x5566778899AABBCCull}, {12, 5, 0x66778899AABBCC00ull},
      {5, 0, 0x1122334455000000ull},  {5, 5, 0},                      {5, ~uint64_t{0} - 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadBigEndian64(bytes, c.readable, c.at), c.value) << c.readable << "@" << c.at;
}

// The window holds the stream from the position on, however the refills fell:
// random consumes and field takes over random tiles (frames cut short,
// buffers without the margin, tiles past the end), each peek against the
// bits read one by one from the frame (zeros past the readable bytes).
TEST(EntropyBitReader, WindowIsTheStreamFromThePosition) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // The frame's bytes and the margin after them.
    // Up to several times the reader's copy of the last bytes.
    const uint64_t frameSize = random() % 400;
    std::vector<uint8_t> frame(frameSize + kBitstreamReadAhead);
    for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random());
    const uint64_t bufferSize = random() % 2 ? random() % (frame.size() + 1) : UINT64_MAX;
    const uint64_t readable = std::min<uint64_t>(frame.size(), bufferSize);
    const uint32_t offset = static_cast<uint32_t>(random() % (frame.size() + 4));
    const uint32_t size = static_cast<uint32_t>(random() % 400);
    auto bitAt = [&](uint64_t position) -> uint32_t {
      const uint64_t byte = offset + position / 8;
      return byte < readable ? (frame[byte] >> (7 - position % 8)) & 1 : 0;
    };
    TileBitReader::CopyBuffer copy;
    TileBitReader reader(copy, frame.data(), frameSize, offset, size, bufferSize);
    uint64_t position = 0;
    for (int step = 0; step < 200; ++step) {
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
      const bool field = random() % 4 == 0;
      const unsigned bits = static_cast<unsigned>(random() % (field ? 25 : 31));
      reader.Refill();
      uint32_t expected = 0;
      for (unsigned i = 0; i < 32; ++i) expected = (expected << 1) | bitAt(position + i);
      if (!field) {
        ASSERT_EQ(reader.Peek32(), expected);
      }
      const uint32_t taken = reader.Take(bits);
      ASSERT_EQ(taken, bits ? expected >> (32 - bits) : 0u);
      position += bits;
      ASSERT_EQ(reader.Position(), static_cast<int64_t>(position));
      ASSERT_EQ(reader.Overrun(), position > 8 * std::min<uint64_t>(size, frameSize > offset ? frameSize - offset : 0));
    }
  }
}

}  // namespace
}  // namespace kestrix
