/*
 * Runs FramePass on small synthetic frames and compares the plane with a plain scalar model or
 * with values worked out by hand. PassFrame builds a validated header, a sample plane and the
 * per-block codes, and points a DecodeJobState at them. ModelFramePass filters the same kind of
 * frame in place, seam by seam, in a fixed order. The later tests use planes with a single step or
 * bright row, so that a wrong weight, bit position or seam shows up in one sample.
 */
#include "jobs/frame_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "jobs/decode_geometry.h"
#include "kestrix_simd_services.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

// The state holds raw pointers to the header, plane and codes of this same object. A copy would
// still point at the original, so build a new frame instead, as the tests do.
struct PassFrame {
  FrameHeader header;
  BlockSizes blocks;
  std::vector<uint16_t> plane;
  std::vector<uint8_t> codes;
  DecodeJobState state{};

  PassFrame(uint32_t mode, uint32_t deblockLevel, uint16_t width, uint16_t height, uint8_t columns, uint8_t rows,
            int32_t scale, std::vector<uint16_t> columnWidths = {}, uint16_t tileHeight = 0) {
    test::FrameHeaderBuilder builder;
    builder.CodingMode(mode).ResolutionReduction(mode == 3 ? 1 : 0).DeblockLevel(deblockLevel);
    builder.Frame(width, height).TileGrid(columns, rows);
    // In each pair twice the first number plus the second makes 16, for example 2 * 5 + 6, so
    // dividing by 16 keeps a flat area unchanged.
    builder.DeblockWeights({{{1, 14}, {2, 12}, {3, 10}, {5, 6}}});
    if (!columnWidths.empty()) builder.TileColumnWidths(columnWidths);
    if (tileHeight) builder.TileHeight(tileHeight);
    header = builder.BuildValidated();
    EXPECT_TRUE(GetBlockSizes(header, scale, &blocks));
    // The stride covers whole blocks: four blocks of 16 samples give 64.
    const uint32_t stride = blocks.scaledWidth * blocks.blocksAcross;
    plane.assign(size_t{stride} * blocks.scaledHeight * blocks.blocksDown, 0);
    // The extra byte keeps the vector from being empty when a block has no code bytes, so data()
    // still points at real storage.
    codes.assign(size_t{header.DeblockSubIndex()} * blocks.blocksAcross * blocks.blocksDown + 1, 0);
    state.header = &header;
    state.plane0 = plane.data();
    state.plane0Width = static_cast<uint16_t>(stride);
    state.deblockData = codes.data();
    std::memcpy(state.deblockWeights, header.deblockWeights, sizeof(state.deblockWeights));
    state.scaleIndex = static_cast<uint32_t>(scale);
    state.tileColumns = header.tileColumns;
    state.tileRows = header.tileRows;
    for (uint32_t c = 0; c < header.tileColumns; ++c) state.tileColumnWidths[c] = header.tileColumnWidths[c];
    for (uint32_t r = 0; r < header.tileRows; ++r) state.tileRowHeights[r] = static_cast<uint16_t>(header.TileRowHeight(r));
  }
  uint16_t& At(uint32_t x, uint32_t y) { return plane[size_t{y} * state.plane0Width + x]; }
  // The same seed gives two frames of equal geometry the same plane and codes, which lets the real
  // pass and the model start from identical input.
  void Randomise(uint32_t seed) {
    std::mt19937 random(seed);
    for (uint16_t& v : plane) v = static_cast<uint16_t>(random());
    for (uint8_t& c : codes) c = static_cast<uint8_t>(random());
  }
};

// The three steps as the frame pass is described, seam by seam.
void ModelFramePass(PassFrame& f) {
  const FrameHeader& h = f.header;
  const uint32_t k = h.SideInfoBits();
  if (k != 0 && k != 8 && k != 16) return;
  const bool wide = h.codingMode == 2 && f.state.scaleIndex == 0;
  const uint32_t n = wide ? 24 : 16;
  const uint32_t bw = f.blocks.scaledWidth, bh = f.blocks.scaledHeight, across = f.blocks.blocksAcross;
  const uint32_t stride = f.state.plane0Width;
  auto word = [&](uint32_t block) -> uint32_t {
    if (k == 8) return f.codes[block];
    if (k == 16) return f.codes[2 * block] + 256u * f.codes[2 * block + 1];
    return 0;
  };
  auto pair = [&](uint32_t code) -> std::pair<int32_t, int32_t> {
    // Fixed weights: 4 + 4 + 8 = 16, so a constant plane stays constant.
    if (k == 0) return {4, 8};
    return {h.deblockWeights[code].neighbour, h.deblockWeights[code].centre};
  };
  // Tile row positions are multiples of the first row's height. The other heights are used only
  // for the number of block rows.
  const uint32_t rowBlocks = h.TileRowHeight(0) / f.blocks.height;
  for (uint32_t t = 1; t < h.tileRows; ++t) {
    const uint32_t y = t * rowBlocks * bh;
    for (uint32_t bc = 0; bc < across; ++bc) {
      const uint32_t w = word(t * rowBlocks * across + bc);
      for (uint32_t i = 0; i < n; ++i) {
        // The code comes from the block below the border. One-byte codes use bits 7-6 for the left
        // half and 3-2 for the right. Two-byte codes use bits 15-14, 13-12, 7-6 and 5-4 for the
        // four quarters.
        const uint32_t shift = k == 8 ? (i < n / 2 ? 6 : 2) : (i < n / 4 ? 14 : i < n / 2 ? 12 : i < 3 * n / 4 ? 6 : 4);
        const auto [a, b] = pair((w >> shift) & 3);
        uint16_t* col = &f.plane[bc * bw + i];
        // All four samples are read before either is written, so both results come from the
        // unfiltered values.
        const uint16_t p0 = col[(y - 2) * stride], p1 = col[(y - 1) * stride], p2 = col[y * stride], p3 = col[(y + 1) * stride];
        // The sum is cut to 16 bits before the shift. Four samples of 8000 with weights 4 and 8
        // give 128000, which wraps to 62464 and becomes 3904.
        col[(y - 1) * stride] = static_cast<uint16_t>(static_cast<uint16_t>(a * (p0 + p2) + b * p1) >> 4);
        col[y * stride] = static_cast<uint16_t>(static_cast<uint16_t>(a * (p1 + p3) + b * p2) >> 4);
      }
    }
  }
  // Here samples are taken as signed and the division rounds toward zero: -24 / 16 gives -1, where
  // a shift by 4 would give -2. The index s is the first sample to the right of the seam.
  auto seam = [&](uint16_t* row, uint32_t s, std::pair<int32_t, int32_t> w) {
    const int32_t p0 = int16_t(row[s - 2]), p1 = int16_t(row[s - 1]), p2 = int16_t(row[s]), p3 = int16_t(row[s + 1]);
    row[s - 1] = static_cast<uint16_t>((w.first * (p0 + p2) + w.second * p1) / 16);
    row[s] = static_cast<uint16_t>((w.first * (p1 + p3) + w.second * p2) / 16);
  };
  // Filters the seam in the middle of a block and the one at its right edge. The latter writes
  // into the next block, so callers must not pass the last block column.
  auto block = [&](uint32_t blockRow, uint32_t bc) {
    const uint32_t w = word(blockRow * across + bc);
    for (uint32_t j = 0; j < bh; ++j) {
      const bool lower = j >= bh / 2;
      uint16_t* row = &f.plane[size_t{blockRow * bh + j} * stride];
      // One-byte codes use bits 5-4 here for the whole height. Two-byte codes use bits 11-10 for
      // the upper half and 9-8 for the lower.
      seam(row, bc * bw + bw / 2, pair(k == 8 ? (w >> 4) & 3 : (w >> (lower ? 8 : 10)) & 3));
      seam(row, bc * bw + bw, pair(k == 8 ? w & 3 : (w >> (lower ? 0 : 2)) & 3));
    }
  };
  for (uint32_t r = 0; r < h.tileRows; ++r) {
    const uint32_t count = h.TileRowHeight(r) / f.blocks.height;
    for (uint32_t bc = 0; bc + 1 < across; ++bc) block(r * rowBlocks, bc);
    // With a single block row the first is also the last, and it would otherwise be filtered
    // twice.
    if (count > 1) {
      for (uint32_t bc = 0; bc + 1 < across; ++bc) block(r * rowBlocks + count - 1, bc);
    }
  }
  uint32_t x = 0;
  for (uint32_t c = 1; c < h.tileColumns; ++c) {
    x += h.tileColumnWidths[c - 1];
    const uint32_t e = x / f.blocks.width;
    for (uint32_t r = 0; r < h.tileRows; ++r) {
      const uint32_t count = h.TileRowHeight(r) / f.blocks.height;
      // With two block rows or fewer nothing lies between the first and the last, which are
      // already done.
      if (count <= 2) continue;
      // Block e - 1 lies left of the tile border, so its right edge is the border itself. Its
      // middle seam is filtered as well.
      for (uint32_t br = r * rowBlocks + 1; br < r * rowBlocks + count - 1; ++br) block(br, e - 1);
    }
  }
}

TEST(FramePassTest, EveryBodyMatchesTheModel) {
  struct Case {
    const char* body;
    uint32_t mode, level;
    int32_t scale;
  };
  const Case cases[] = {
      {"fixed", 1, 0, 0},       {"fixed wide", 2, 0, 0},  {"codes 8", 0, 2, 0},  {"codes 8 wide", 2, 1, 0},
      {"codes 16", 1, 2, 0},    {"codes 16 wide", 2, 2, 0}, {"fixed half scale", 2, 0, 1}, {"codes 8 of mode 3", 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const uint16_t width = c.mode >= 2 ? 960 : 1024;
    PassFrame real(c.mode, c.level, width, 600, 3, 4, c.scale, {}, c.mode == 3 ? 150 : 144);
    real.Randomise(7);
    PassFrame model(c.mode, c.level, width, 600, 3, 4, c.scale, {}, c.mode == 3 ? 150 : 144);
    model.Randomise(7);
    FramePass(kInstructionSetSSE41, &real.state);
    ModelFramePass(model);
    EXPECT_EQ(real.plane, model.plane);
    PassFrame untouched(c.mode, c.level, width, 600, 3, 4, c.scale, {}, c.mode == 3 ? 150 : 144);
    untouched.Randomise(7);
    // Guards against a match in which neither the pass nor the model changed anything.
    EXPECT_NE(real.plane, untouched.plane);
  }
}

TEST(FramePassTest, FixedWeightsKeepAConstantPlaneAndSmoothAStep) {
  PassFrame f(1, 0, 256, 128, 2, 2, 0);  // tile rows of 64 rows
  std::fill(f.plane.begin(), f.plane.end(), uint16_t{1000});
  FramePass(kInstructionSetAVX2, &f.state);
  for (uint16_t v : f.plane) ASSERT_EQ(v, 1000);

  // A step exactly on the tile border. Row 63 becomes (4 * (0 + 1600) + 8 * 0) / 16 = 400 and row
  // 64 becomes (4 * (0 + 1600) + 8 * 1600) / 16 = 1200.
  for (uint32_t y = 0; y < 128; ++y) {
    for (uint32_t x = 0; x < 256; ++x) f.At(x, y) = y < 64 ? 0 : 1600;
  }
  FramePass(kInstructionSetSSE41, &f.state);
  for (uint32_t x : {0u, 5u, 15u, 16u, 255u}) {
    EXPECT_EQ(f.At(x, 62), 0);
    EXPECT_EQ(f.At(x, 63), 400);
    EXPECT_EQ(f.At(x, 64), 1200);
    EXPECT_EQ(f.At(x, 65), 1600);
  }
}

TEST(FramePassTest, OneTileStillSmoothsItsFirstAndLastBlockRows) {
  PassFrame f(1, 0, 64, 32, 1, 1, 0);  // four block rows of 8, four block columns of 16
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) f.At(x, y) = static_cast<uint16_t>((x % 2) * 160);
  }
  const std::vector<uint16_t> before = f.plane;
  FramePass(kInstructionSetSSE41, &f.state);
  // The block rows between the first and the last are untouched.
  for (uint32_t y = 8; y < 24; ++y) {
    for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(f.At(x, y), before[y * 64 + x]) << x << "," << y;
  }
  // Middle seam of block 0 on row 0: samples 7 and 8 from (160, 0) neighbours.
  EXPECT_EQ(f.At(7, 0), (4 * (0 + 0) + 8 * 160) / 16);
  // Both samples come out as 80, since 1280 / 16 is reached from either side of the seam.
  EXPECT_EQ(f.At(8, 0), (4 * (160 + 160) + 8 * 0) / 16);
  // The last block column's seams are left alone.
  EXPECT_EQ(f.At(55, 0), before[55]);
  // Samples 55 and 56 sit on the middle seam of block 3, which starts at 48.
  EXPECT_EQ(f.At(56, 0), before[56]);
}

TEST(FramePassTest, OneByteCodesChoosePairsPerBlockPart) {
  PassFrame f(0, 2, 64, 32, 1, 2, 0);  // k = 8, tile rows of 16
  ASSERT_EQ(f.header.SideInfoBits(), 8u);
  const uint32_t belowBorder = 2 * 4 + 1;  // block row 2, block column 1
  // Reads as pairs 3, 2, 1, 0 from the top bits down: left half, middle seam, right half, right
  // edge. A mixed-up bit position would therefore pick a different pair.
  f.codes[belowBorder] = 0b11100100;
  // Only the row above the border is bright, so row 16 becomes neighbour * 3200 / 16 and shows
  // directly which pair was used.
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 64; ++x) f.At(x, y) = y == 15 ? 3200 : 0;
  }
  FramePass(kInstructionSetSSE41, &f.state);
  const auto expectedBelow = [&](int pair) {
    const DeblockWeightPair w = f.header.deblockWeights[pair];
    return static_cast<uint16_t>((w.neighbour * 3200) >> 4);
  };
  ASSERT_NE(expectedBelow(3), expectedBelow(1));
  ASSERT_NE(expectedBelow(1), expectedBelow(0));
  // Row 16 (first row below the border) across block column 1: left half pair 3, right half pair 1.
  EXPECT_EQ(f.At(16 + 2, 16), expectedBelow(3));
  // The columns checked, 18, 28 and 3, stay clear of samples that the vertical seams rewrite, such
  // as 15, 16, 23 and 24.
  EXPECT_EQ(f.At(16 + 12, 16), expectedBelow(1));
  // Block column 0 has code 0: pair 0.
  EXPECT_EQ(f.At(3, 16), expectedBelow(0));
}

TEST(FramePassTest, TwoByteCodesAreReadLeastSignificantByteFirst) {
  // Coding mode 2 at half scale: 16-bit codes, 16 x 8 scaled blocks, tile rows of ten block rows.
  PassFrame f(2, 2, 480, 240, 1, 2, 1);
  ASSERT_EQ(f.header.SideInfoBits(), 16u);
  const uint32_t below = 10 * 20 + 1;  // block row 10, block column 1
  f.codes[2 * below] = 0x00;
  f.codes[2 * below + 1] = 0xC0;  // the code word 0xC000: its first quarter takes pair 3
  for (uint32_t y = 0; y < 160; ++y) {
    for (uint32_t x = 0; x < 320; ++x) f.At(x, y) = y == 79 ? 3200 : 0;
  }
  FramePass(kInstructionSetSSE41, &f.state);
  const auto below80 = [&](int pair) { return static_cast<uint16_t>((f.header.deblockWeights[pair].neighbour * 3200) >> 4); };
  ASSERT_NE(below80(3), below80(0));
  EXPECT_EQ(f.At(16 + 1, 80), below80(3));
  // With the bytes swapped the word would be 0x00C0, and pair 3 would land here in the third
  // quarter instead of the first.
  EXPECT_EQ(f.At(16 + 9, 80), below80(0));
}

TEST(FramePassTest, FourAndTwelveBitCodesAndForeignInstructionSetsLeaveThePlane) {
  for (uint32_t level : {1u, 3u}) {  // coding mode 0: k = 4 and 12
    PassFrame f(0, level, 256, 128, 2, 2, 0);
    f.Randomise(3);
    const std::vector<uint16_t> before = f.plane;
    FramePass(kInstructionSetSSE41, &f.state);
    EXPECT_EQ(f.plane, before) << level;
  }
  // The same frame settings are filtered under a known instruction set in an earlier test, so an
  // unchanged plane here is due to the instruction set value.
  PassFrame f(1, 0, 256, 128, 2, 2, 0);
  f.Randomise(4);
  const std::vector<uint16_t> before = f.plane;
  FramePass(0x12345678u, &f.state);
  EXPECT_EQ(f.plane, before);
}

TEST(FramePassTest, NarrowBodiesFilterSixteenSamplesOfWideBlocks) {
  // Coding mode 3 at full scale: 24-sample blocks, but the narrow body.
  PassFrame f(3, 0, 480, 120, 1, 2, 0);
  for (uint32_t y = 0; y < 120; ++y) {
    for (uint32_t x = 0; x < 480; ++x) f.At(x, y) = y < 60 ? 0 : 1600;
  }
  FramePass(kInstructionSetSSE41, &f.state);
  // Samples 0 to 15 of a block are filtered and 16 to 23 keep their value. Sample 27 is the fourth
  // of the next block, so it is filtered again.
  EXPECT_EQ(f.At(0, 59), 400);
  EXPECT_EQ(f.At(15, 59), 400);
  EXPECT_EQ(f.At(16, 59), 0);
  EXPECT_EQ(f.At(20, 59), 0);  // samples 22 to 25 belong to the block edge's seam
  EXPECT_EQ(f.At(27, 59), 400);
}

}  // namespace
}  // namespace kestrix
