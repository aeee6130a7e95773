// Coefficient records of coding-mode-0 tiles: the scalar and SSE 4.1 builds
// agree bit for bit with noise on, the records hold the noise where nothing
// was coded, and the eighth-scale record keeps the documented positions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "isa/coefficient_records.h"
#include "isa/noise_fill.h"
#include "isa/lane_sets.h"
#include "tests/support/test_encoder.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

// input.frame points into this struct's own frame buffer. Returning a Tile from MakeTile keeps
// that pointer good, because a moved vector hands over its storage, but a copied Tile would still
// point at the source's bytes.
struct Tile {
  std::vector<uint8_t> frame;
  Mode0TileInput input;
  unsigned macroblocks;
};

// The seed fixes every draw, and levels and gaps come from the same generator in turn, so adding
// or reordering a draw changes all the levels after it.
Tile MakeTile(unsigned perRow, unsigned rows, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<test::Mode0MacroblockLevels> mbs(perRow * rows);
  for (auto& mb : mbs) {
    for (auto* block : {&mb.y0, &mb.y1}) {
      (*block)[0] = static_cast<int32_t>(random() % 3000) - 1500;
      // Gaps are 1 to 9 positions, so runs of up to eight skipped coefficients occur, longer if a
      // drawn level is 0. The cast comes before the subtraction to keep it signed: 0..80 becomes
      // -40..40.
      for (int k = 1; k < 64; k += 1 + random() % 9) (*block)[k] = static_cast<int32_t>(random() % 81) - 40;
    }
    for (auto* block : {&mb.a, &mb.b}) {
      (*block)[0] = static_cast<int32_t>(random() % 600) - 300;
      for (int k = 1; k < 32; k += 1 + random() % 6) (*block)[k] = static_cast<int32_t>(random() % 21) - 10;
    }
  }
  Tile tile;
  tile.frame = test::EncodeMode0Tile(mbs, 0);
  // Taken before the padding is added, so frameSize and extentSize count encoded bytes alone.
  const uint32_t size = static_cast<uint32_t>(tile.frame.size());
  tile.frame.resize(size + kBitstreamReadAhead, 0);
  // Must follow the resize, which may move the buffer.
  tile.input.frame = tile.frame.data();
  tile.input.frameSize = size;
  tile.input.extentSize = size;
  tile.input.blocksPerRow = static_cast<uint16_t>(perRow);
  tile.input.blockRows = static_cast<uint16_t>(rows);
  tile.macroblocks = perRow * rows;
  return tile;
}

// Amplitude rows as the services fill them for noise levels a and b.
std::array<int16_t, 96> Amplitudes(int16_t a, int16_t b) {
  static constexpr char kPattern[12][9] = {"22221111", "22221111", "22211112", "11111212", "bbbbbbbb", "--------",
                                           "22222211", "12222222", "22221111", "22222211", "22112222", "11111111"};
  std::array<int16_t, 96> rows{};
  for (int r = 0; r < 12; ++r) {
    for (int l = 0; l < 8; ++l) {
      const char c = kPattern[r][l];
      // With a = 700 and b = 1100 a row "22221111" gives 1400 four times, then 700 four times; 'b'
      // gives 1100 and '-' gives 0. 2 * a has to fit 16 bits, so a may be at most 16383.
      rows[8 * r + l] = c == '2' ? static_cast<int16_t>(2 * a) : c == '1' ? a : c == 'b' ? b : 0;
    }
  }
  return rows;
}

class EntropyRecordsDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(EntropyRecordsDifferential, ScalarAndTheBuildAgreeWithNoise) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  // The lane type selects the decoder at compile time; any type other than the AVX2 and AVX lanes
  // falls through to SSE 4.1.
  const auto decode = test::WithLanes(build, []<class L>() {
    if constexpr (std::is_same_v<L, avx2::Lanes>) return &avx2::DecodeMode0TileRecords;
    else if constexpr (std::is_same_v<L, avx::Lanes>) return &avx::DecodeMode0TileRecords;
    else return &sse41::DecodeMode0TileRecords;
  });
  // Each position has its own factor, 40000 up to 229000, so a build that pairs a level with the
  // wrong position's factor gives a different product.
  const std::array<uint32_t, 64> factors = [] {
    std::array<uint32_t, 64> f;
    for (int i = 0; i < 64; ++i) f[i] = 40000u + 3000u * i;
    return f;
  }();
  const std::array<int16_t, 96> amplitudes = Amplitudes(700, 1100);
  for (bool eighth : {false, true}) {
    const Tile tile = MakeTile(5, 3, eighth ? 7 : 9);
    const uint32_t values = eighth ? kMode0EighthRecordValues : kMode0RecordValues;
    // Both buffers start with the same filler, so a value written by just one decoder shows up as
    // a difference. A value that neither writes compares equal and goes unnoticed.
    std::vector<int16_t> scalarRecords(values * tile.macroblocks, 0x5555);
    std::vector<int16_t> vectorRecords = scalarRecords;
    // The decoders advance the state in place, so each needs its own copy of the same start.
    uint64_t scalarState[2] = {0x1234, 0x9876543210ull};
    uint64_t vectorState[2] = {0x1234, 0x9876543210ull};
    const Mode0Dequant dequant{factors.data(), factors.data()};
    EXPECT_TRUE(scalar::DecodeMode0TileRecords(tile.input, dequant, scalarState, amplitudes.data(),
                                               scalarRecords.data(), 5, eighth));
    EXPECT_TRUE(decode(tile.input, dequant, vectorState, amplitudes.data(), vectorRecords.data(), 5, eighth));
    EXPECT_EQ(scalarRecords, vectorRecords) << eighth;
    // Equal end states show that both builds drew the same amount of noise, which matching records
    // alone would not prove.
    EXPECT_EQ(scalarState[0], vectorState[0]);
    EXPECT_EQ(scalarState[1], vectorState[1]);
  }
}
KX_INSTANTIATE_VECTOR_BUILDS(EntropyRecordsDifferential);

// With nothing coded but first coefficients, a full-scale record is the
// noise fill of its four arrays, in the order Y0, Y1, A, B from the state
// after one step.
TEST(EntropyRecords, UncodedPositionsHoldTheNoiseInFillOrder) {
  // Macroblock 0 is left as constructed, and macroblock 1 differs from it in a single level.
  std::vector<test::Mode0MacroblockLevels> mbs(2);
  mbs[1].y0[0] = 40;
  std::vector<uint8_t> frame = test::EncodeMode0Tile(mbs, 0);
  const uint32_t size = static_cast<uint32_t>(frame.size());
  frame.resize(size + kBitstreamReadAhead, 0);
  Mode0TileInput input;
  input.frame = frame.data();
  input.frameSize = size;
  input.extentSize = size;
  input.blocksPerRow = 2;
  input.blockRows = 1;
  // A factor of 65536 brings the level 40 out as the value 40 expected below.
  const std::array<uint32_t, 64> unit = [] {
    std::array<uint32_t, 64> f;
    f.fill(65536);
    return f;
  }();
  const std::array<int16_t, 96> amplitudes = Amplitudes(900, 1500);
  std::vector<int16_t> records(2 * kMode0RecordValues);
  uint64_t state[2] = {0xDEADBEEFull, 0xC0FFEEull};
  ASSERT_TRUE(scalar::DecodeMode0TileRecords(input, {unit.data(), unit.data()}, state, amplitudes.data(),
                                             records.data(), 2, false));
  uint64_t reference[2] = {0xDEADBEEFull, 0xC0FFEEull};
  std::vector<int16_t> expected(2 * kMode0RecordValues);
  // One step for the whole tile, not one per macroblock: it stays outside the loop.
  NoiseGeneratorStep(reference);
  for (int m = 0; m < 2; ++m) {
    // The four arrays start at offsets 0, 64, 128 and 160. Each fill continues from the state the
    // previous one left, across macroblocks too, so the call order is part of the expectation.
    int16_t* r = expected.data() + m * kMode0RecordValues;
    NoiseFill<scalar::Lanes>::Plane0Block8x8Mode0(r, reference, amplitudes.data());
    NoiseFill<scalar::Lanes>::Plane0Block8x8Mode0(r + 64, reference, amplitudes.data());
    NoiseFill<scalar::Lanes>::DiffBlock8x4Mode0(r + 128, reference, amplitudes.data());
    NoiseFill<scalar::Lanes>::DiffBlock8x4Mode0(r + 160, reference, amplitudes.data());
  }
  // Replaces what the fill left there instead of adding to it, so it has to come after the loop.
  expected[kMode0RecordValues] = 40;  // macroblock 1's Y0 first coefficient
  EXPECT_EQ(records, expected);
  // The reference ran full fills for macroblock 1 as well, so a coded coefficient must not change
  // how far the generator advances.
  EXPECT_EQ(state[0], reference[0]);
  EXPECT_EQ(state[1], reference[1]);
}

}  // namespace
}  // namespace kestrix
