/*
 * Checks the tables that decoding derives from a frame header: dequantisation multipliers,
 * quantisation matrices, block sizes and tile extents. Headers come from FrameHeaderBuilder and go
 * to the static FrameHeader functions. The dequantisation tests share Build, which poisons a table
 * before it is filled, and helpers that look at whole sections of it. Matrices are stored row by
 * row, but the multiplier tables hold one column after another, so row i of column j is entry j ×
 * rows + i. Many expected values are there to catch a mix-up of the two.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "movie/frame_header.h"
#include "movie/quant_matrices.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

using test::FrameHeaderBuilder;

constexpr float kNoCap = 65535.0f / 32.0f;

// The poison makes each float about 3.4 × 10^38, so an entry left unwritten is counted by
// CountNonZero. It also gives any padding the same bytes in each table, which the memcmp of two
// tables in the coding mode 0 test needs.
DequantTable Build(const FrameHeader& header, uint32_t scale) {
  DequantTable table;
  std::memset(&table, 0x7F, sizeof table);  // every entry must be written
  FrameHeader::BuildDequantTables(&table, scale, header);
  return table;
}

// Runs over the full section and not just the block in use, so a matching count also proves that
// the entries behind the block were cleared.
size_t CountNonZero(const float* values) {
  size_t n = 0;
  for (size_t k = 0; k < DequantTable::kSectionEntries; ++k) n += values[k] != 0.0f;
  return n;
}

// The cast drops the fraction towards zero. It is defined only while the product fits in int32,
// that is for multipliers below 32768 in size, so the saturation test compares its entries
// directly instead.
void ExpectFixedMatchesFloat(const DequantTable& t) {
  for (size_t k = 0; k < DequantTable::kSectionEntries; ++k) {
    EXPECT_EQ(t.lumaFixed[k], static_cast<int32_t>(t.luma[k] * 65536.0f)) << k;
    EXPECT_EQ(t.chromaFixed[k], static_cast<int32_t>(t.chroma[k] * 65536.0f)) << k;
    EXPECT_EQ(t.chromaPairedFixed[k], static_cast<int32_t>(t.chromaPaired[k] * 65536.0f)) << k;
  }
}

TEST(FrameHeaderDequant, MultipliersFollowTheQuantiserLevel) {
  struct Case {
    uint8_t q;
    float luma, chroma;  // flat variant-0 matrices of value 33
  };
  // The luma factor is (q + 4) / 32. Chroma uses half of q + 4, rounded up and at least 4, over
  // 32: q = 5 gives 9 / 2, so 5; q = 255 gives 259 / 2, so 130; q = 0 would give 2 and is raised
  // to 4.
  const Case cases[] = {
      {0, 33 * 4 / 32.0f, 33 * 4 / 32.0f},     {12, 33 * 16 / 32.0f, 33 * 8 / 32.0f},
      {3, 33 * 7 / 32.0f, 33 * 4 / 32.0f},     {5, 33 * 9 / 32.0f, 33 * 5 / 32.0f},
      {6, 33 * 10 / 32.0f, 33 * 5 / 32.0f},    {255, 33 * 259 / 32.0f, 33 * 130 / 32.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "q = " << int(c.q));
    // A cap counts in 1/32 steps, so 65535 allows almost 2048. The largest multiplier here is
    // about 267, so entry 0 is not cut.
    const FrameHeader header = FrameHeaderBuilder().CodingMode(1).Quantiser(c.q).DcCaps(65535, 65535).BuildValidated();
    const DequantTable t = Build(header, 0);
    EXPECT_EQ(t.luma[0], c.luma);
    EXPECT_EQ(t.luma[63], c.luma);
    EXPECT_EQ(t.chroma[0], c.chroma);
    EXPECT_EQ(t.chroma[31], c.chroma);
    EXPECT_EQ(t.lumaFixed[5], static_cast<int32_t>(c.luma * 65536));
    EXPECT_EQ(t.chromaFixed[5], static_cast<int32_t>(c.chroma * 65536));
  }
}

TEST(FrameHeaderDequant, BuiltInMatrixScalesStandColumnByColumn) {
  // Coding mode 1, variant 1 matrices, q = 12: luma x 0.5, chroma x 0.25,
  // chroma cap 256 (8.0).
  const FrameHeader header =
      FrameHeaderBuilder().CodingMode(1).MatrixVariants(1, 1).Quantiser(12).DcCaps(65535, 256).BuildValidated();
  const DequantTable t = Build(header, 0);

  EXPECT_EQ(t.luma[0], 19.0f);          // row 0, column 0: 38
  EXPECT_EQ(t.luma[1], 19.0f);          // row 1, column 0: 38
  EXPECT_EQ(t.luma[8], 17.0f);          // row 0, column 1: 34
  EXPECT_EQ(t.luma[2 * 8 + 3], 31.0f);  // row 3, column 2: 62
  EXPECT_EQ(t.luma[7 * 8 + 2], 42.0f);  // row 2, column 7: 84
  EXPECT_EQ(CountNonZero(t.luma), 64u);

  EXPECT_EQ(t.chroma[0], 8.0f);          // 36 x 0.25 = 9, capped
  // Above the cap of 8 and yet unchanged: the cap applies to entry 0 alone.
  EXPECT_EQ(t.chroma[3], 11.0f);         // row 3, column 0: 44
  EXPECT_EQ(t.chroma[4], 8.25f);         // row 0, column 1: 33
  EXPECT_EQ(t.chroma[7 * 4 + 3], 20.0f); // row 3, column 7: 80
  // The chroma section holds its 4 x 8 block twice in a row, so 32 scales fill 64 entries.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(t.chroma[32 + k], t.chroma[k]) << k;
  EXPECT_EQ(CountNonZero(t.chroma), 64u);

  // Paired copy, h = 4: each column's four scales, then the same four again.
  for (int j = 0; j < 8; ++j) {
    // Column 1, for example, is chroma entries 4 to 7 and lands in paired entries 8 to 11 and
    // again in 12 to 15.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(t.chromaPaired[j * 8 + i], t.chroma[j * 4 + i]) << j << "," << i;
      EXPECT_EQ(t.chromaPaired[j * 8 + 4 + i], t.chroma[j * 4 + i]) << j << "," << i;
    }
  }
  EXPECT_EQ(CountNonZero(t.chromaPaired), 64u);
  ExpectFixedMatchesFloat(t);

  // Now luma is the capped one: 320 / 32 = 10 cuts entry 0 from 19, while its neighbour keeps 19.
  // Chroma switches to the flat variant.
  const FrameHeader capped = FrameHeaderBuilder().CodingMode(1).MatrixVariants(1, 0).Quantiser(12).DcCaps(320, 65535).BuildValidated();
  const DequantTable c = Build(capped, 0);
  EXPECT_EQ(c.luma[0], 10.0f);
  EXPECT_EQ(c.luma[1], 19.0f);
  EXPECT_EQ(c.chroma[0], 8.25f);  // flat 33 x 0.25, under the cap
  EXPECT_EQ(c.lumaFixed[0], 10 * 65536);
}

TEST(FrameHeaderDequant, ScaledExtentsPickTheLeadingBlockOfTheMatrix) {
  // Coding mode 3 (block shape 2), q = 28: luma x 1.0.
  const FrameHeader header =
      FrameHeaderBuilder().CodingMode(3).ResolutionReduction(1).MatrixVariants(1, 1).Quantiser(28).BuildValidated();

  // The column stride is the block's row count, here 6, so row 5 of column 11 is entry 11 × 6 + 5,
  // the last of the 72.
  const DequantTable full = Build(header, 0);  // 6 rows x 12 columns
  EXPECT_EQ(full.luma[11 * 6 + 5], 89.0f);
  EXPECT_EQ(full.luma[1 * 6 + 2], 49.0f);
  EXPECT_EQ(CountNonZero(full.luma), 72u);

  // The stride becomes 8, so row 5 of column 7 moves from entry 47 to 61. The block now has more
  // rows than at full scale, and the matrix has zeros in the two extra ones, which leaves 8
  // columns × 6 rows = 48 non-zero entries.
  const DequantTable half = Build(header, 1);  // 8 rows x 8 columns: rows 6 and 7 are zero
  for (int j = 0; j < 8; ++j) {
    EXPECT_EQ(half.luma[j * 8 + 6], 0.0f);
    EXPECT_EQ(half.luma[j * 8 + 7], 0.0f);
    EXPECT_NE(half.luma[j * 8 + 5], 0.0f);
  }
  EXPECT_EQ(half.luma[7 * 8 + 5], 89.0f);  // row 5, column 7
  EXPECT_EQ(CountNonZero(half.luma), 48u);
  // Chroma 4 x 8 of the 6 x 12 matrix, md = 16 / 32.
  EXPECT_EQ(half.chroma[7 * 4 + 3], 42.5f);  // row 3, column 7: 85
  EXPECT_EQ(CountNonZero(half.chroma), 64u);
  ExpectFixedMatchesFloat(half);
}

TEST(FrameHeaderDequant, CodingMode0UsesTheHeaderMatricesAtEveryScale) {
  std::array<int16_t, 64> luma{};
  std::array<int16_t, 32> chroma{};
  // Each position gets its own value, so a transposed or shifted copy cannot go unnoticed.
  for (int k = 0; k < 64; ++k) luma[k] = static_cast<int16_t>(k + 1);
  for (int k = 0; k < 32; ++k) chroma[k] = static_cast<int16_t>(k + 1);
  // q = 28: mp = 1, md = 16 / 32.
  const FrameHeader header =
      FrameHeaderBuilder().CodingMode(0).LumaQuantMatrix(luma).ChromaQuantMatrix(chroma).Quantiser(28).BuildValidated();
  const DequantTable first = Build(header, 0);
  // Row 1, column 0 of the header matrix holds 9 and must land in entry 1; row 0, column 1 holds 2
  // and must land in entry 8.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(first.luma[j * 8 + i], float(i * 8 + j + 1)) << i << "," << j;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(first.chroma[j * 4 + i], float(i * 8 + j + 1) * 0.5f) << i << "," << j;

  // The block table for coding mode 0 shrinks with the scale, but the multipliers must not: each
  // scale gives the same full 8 x 8 luma and 4 x 8 chroma tables.
  for (uint32_t scale = 0; scale < 4; ++scale) {
    SCOPED_TRACE(scale);
    const DequantTable t = Build(header, scale);
    EXPECT_EQ(CountNonZero(t.luma), 64u);
    EXPECT_EQ(CountNonZero(t.chroma), 2u * 32);
    EXPECT_EQ(CountNonZero(t.chromaPaired), 64u);
    // Covers the fixed-point sections as well, bit for bit.
    EXPECT_EQ(std::memcmp(&t, &first, sizeof t), 0);
  }
}

TEST(FrameHeaderDequant, SingleColumnChromaBlockPairsItsOnlyScale) {
  // Coding mode 1 at eighth scale: a 1 x 1 difference block has no half.
  const FrameHeader header =
      FrameHeaderBuilder().CodingMode(1).MatrixVariants(1, 1).Quantiser(12).DcCaps(65535, 256).BuildValidated();
  // At scale 3 this mode has one luma row and one column per block, and a 1 x 1 chroma block. The
  // second chroma copy therefore follows directly in entry 1, and the paired section repeats the
  // single scale next to itself.
  const DequantTable t = Build(header, 3);
  EXPECT_EQ(t.luma[0], 19.0f);
  EXPECT_EQ(CountNonZero(t.luma), 1u);
  EXPECT_EQ(t.chroma[0], 8.0f);
  EXPECT_EQ(t.chroma[1], 8.0f);
  EXPECT_EQ(CountNonZero(t.chroma), 2u);
  EXPECT_EQ(t.chromaPaired[0], 8.0f);
  EXPECT_EQ(t.chromaPaired[1], 8.0f);
  EXPECT_EQ(CountNonZero(t.chromaPaired), 2u);
  ExpectFixedMatchesFloat(t);
}

TEST(FrameHeaderDequant, FixedPointSaturatesBeyondTheInt32Range) {
  std::array<int16_t, 64> luma{};
  // The remaining entries stay small, so only the chosen ones can leave the fixed-point range.
  luma.fill(1);
  luma[1] = 32767;   // column 1 of row 0: entry 8
  luma[2] = -32768;  // entry 16
  luma[3] = -3;      // entry 24
  const FrameHeader extreme = FrameHeaderBuilder().CodingMode(0).LumaQuantMatrix(luma).Quantiser(255).BuildValidated();
  const DequantTable t = Build(extreme, 0);
  EXPECT_EQ(t.luma[8], 32767 * (259 / 32.0f));
  // 32767 × 259 / 32 is about 265208, far above the 32768 limit of 16.16 in int32. The float keeps
  // the exact value while the fixed entry stops at the limit; the negative extreme does the same
  // at the lower end.
  EXPECT_EQ(t.lumaFixed[8], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(t.lumaFixed[16], std::numeric_limits<int32_t>::min());
  // An ordinary negative value, -24.28125, stays in range and must not be clamped.
  EXPECT_EQ(t.lumaFixed[24], static_cast<int32_t>(-3 * (259 / 32.0f) * 65536));

  const FrameHeader small = FrameHeaderBuilder().CodingMode(0).LumaQuantMatrix(luma).Quantiser(0).BuildValidated();
  EXPECT_EQ(Build(small, 0).lumaFixed[24], -24576);  // -3 x 0.125
}

TEST(FrameHeaderQuantMatrices, GettersFollowShapeVariantAndMode) {
  struct Case {
    uint32_t mode, lumaVariant, chromaVariant;
    int16_t luma0, lumaLast, chroma0, chromaLast;
  };
  // The last luma value of mode 3 is 0 because its matrix ends in two rows of zeros.
  const Case cases[] = {
      {1, 0, 0, 33, 33, 33, 33},  {1, 1, 1, 38, 84, 36, 80},  {1, 1, 0, 38, 84, 33, 33},
      {2, 0, 0, 50, 50, 50, 50},  {2, 0, 1, 50, 50, 54, 120}, {2, 1, 1, 57, 126, 54, 120},
      {3, 0, 0, 35, 0, 35, 35},   {3, 1, 1, 40, 0, 38, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " variants " << c.lumaVariant << c.chromaVariant);
    const FrameHeader header = FrameHeaderBuilder()
                                   .CodingMode(c.mode)
                                   .ResolutionReduction(c.mode == 3 ? 1 : 0)
                                   .MatrixVariants(c.lumaVariant, c.chromaVariant)
                                   .BuildValidated();
    // Modes 1 to 3 map to the built-in shapes 0 to 2. Mode 0 has no shape and is checked
    // separately below.
    const uint32_t shape = c.mode - 1;
    const BlockSizePair* lumaDims = FrameHeader::GetLumaBlockDims(header);
    const BlockSizePair* chromaDims = FrameHeader::GetChromaBlockDims(header);
    // The luma width spans two blocks, so half of it is the matrix's column count: 8 × 16 / 2 = 64
    // for mode 1. Shape 2 reports 6 rows but stores 8, which puts its last entry at 8 × 12 - 1 =
    // 95.
    const uint32_t lumaCount = (shape == 2 ? 8 : lumaDims->rows) * (lumaDims->width / 2);
    const uint32_t chromaCount = chromaDims->rows * chromaDims->width;
    const int16_t* luma = FrameHeader::GetLumaQuantMatrix(header);
    const int16_t* chroma = FrameHeader::GetChromaQuantMatrix(header);
    // Compares addresses: the getter must return the built-in table itself, not a copy. The
    // assertion also stops the case before a wrong or null pointer is indexed.
    ASSERT_EQ(luma, BuiltInLumaQuantMatrix(shape, c.lumaVariant));
    ASSERT_EQ(chroma, BuiltInChromaQuantMatrix(shape, c.chromaVariant));
    EXPECT_EQ(luma[0], c.luma0);
    EXPECT_EQ(luma[lumaCount - 1], c.lumaLast);
    EXPECT_EQ(chroma[0], c.chroma0);
    EXPECT_EQ(chroma[chromaCount - 1], c.chromaLast);
  }

  // With all option bits set the getters still return the arrays inside the header, so those
  // pointers are valid only as long as the header lives.
  const FrameHeader mode0 = FrameHeaderBuilder().CodingMode(0).Options(0xFF).BuildValidated();
  EXPECT_EQ(FrameHeader::GetLumaQuantMatrix(mode0), mode0.lumaQuantMatrix);
  EXPECT_EQ(FrameHeader::GetChromaQuantMatrix(mode0), mode0.chromaQuantMatrix);

  // Shape 3 is one past the last built-in shape and gives null instead of reading beyond the
  // tables.
  EXPECT_EQ(BuiltInLumaQuantMatrix(3, 0), nullptr);
  EXPECT_EQ(BuiltInChromaQuantMatrix(3, 1), nullptr);
}

TEST(FrameHeaderQuantMatrices, BlockShape2LumaRows6And7AreZero) {
  for (uint32_t variant = 0; variant < 2; ++variant) {
    const int16_t* m = BuiltInLumaQuantMatrix(2, variant);
    for (int k = 0; k < 6 * 12; ++k) EXPECT_NE(m[k], 0) << k;
    for (int k = 6 * 12; k < 8 * 12; ++k) EXPECT_EQ(m[k], 0) << k;
  }
  // Entries away from the corners catch a transposed table that has the right first and last
  // values. 5 × 12 + 2 is row 5, column 2.
  EXPECT_EQ(BuiltInLumaQuantMatrix(2, 1)[5 * 12 + 2], 74);
  EXPECT_EQ(BuiltInLumaQuantMatrix(1, 1)[2 * 12 + 10], 102);
  EXPECT_EQ(BuiltInChromaQuantMatrix(1, 1)[3 * 12 + 5], 111);
  EXPECT_EQ(BuiltInChromaQuantMatrix(0, 1)[2 * 8 + 3], 72);
}

TEST(FrameHeaderBlocks, BlockSizePairsAndScaledBlockTable) {
  struct Case {
    uint32_t mode;
    BlockSizePair luma, chroma;
    ScaledBlockEntry scaled[4];
  };
  // Scale 1 is not simply half: mode 2 goes from 12 rows to 8, and mode 3 goes up from 6 to 8,
  // after which both follow the same sizes. Mode 0 keeps its 4 x 8 chroma at scale 1, while mode 1
  // halves it there. At scale 3 mode 1 ends with a chroma width of 1.
  const Case cases[] = {
      {0, {8, 16}, {4, 8}, {{8, 16, 4, 8}, {4, 8, 4, 8}, {2, 4, 2, 4}, {1, 2, 1, 2}}},
      {1, {8, 16}, {4, 8}, {{8, 16, 4, 8}, {4, 8, 2, 4}, {2, 4, 1, 2}, {1, 2, 1, 1}}},
      {2, {12, 24}, {6, 12}, {{12, 24, 6, 12}, {8, 16, 4, 8}, {4, 8, 2, 4}, {2, 4, 1, 2}}},
      {3, {6, 24}, {6, 12}, {{6, 24, 6, 12}, {8, 16, 4, 8}, {4, 8, 2, 4}, {2, 4, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    const FrameHeader header = FrameHeaderBuilder().CodingMode(c.mode).ResolutionReduction(c.mode == 3).BuildValidated();
    EXPECT_EQ(FrameHeader::GetLumaBlockDims(header)->rows, c.luma.rows);
    EXPECT_EQ(FrameHeader::GetLumaBlockDims(header)->width, c.luma.width);
    EXPECT_EQ(FrameHeader::GetChromaBlockDims(header)->rows, c.chroma.rows);
    EXPECT_EQ(FrameHeader::GetChromaBlockDims(header)->width, c.chroma.width);
    for (uint32_t s = 0; s < 4; ++s) {
      const ScaledBlockEntry& e = ScaledBlocks(header.codingMode, s);
      // The table is flat with four scales to a mode, so mode 2 at scale 1 is entry 9. The address
      // check shows that the reference points into the table.
      EXPECT_EQ(&e, &ScaledBlockTable[s + 4 * c.mode]);
      EXPECT_EQ(std::memcmp(&e, &c.scaled[s], sizeof e), 0) << "scale " << s;
    }
  }
}

TEST(FrameHeaderTiles, ExtentsCoverEveryPayloadInTableOrder) {
  // 3 columns x 2 rows of coding mode 1; every sub-stream has its own length
  // and fill byte.
  FrameHeaderBuilder builder = FrameHeaderBuilder().CodingMode(1).Frame(144, 64).TileGrid(3, 2);
  // Lengths run from 3 to 46 with no two alike. Column 0, row 1, sub-stream 0 is exactly 8 bytes
  // and needs no padding; others need up to 7.
  auto length = [](uint32_t c, uint32_t r, uint32_t s) { return 3 + 16 * c + 5 * r + 2 * s; };
  // Fill values run from 1 to 24, so none can be confused with the zero padding or with another
  // sub-stream.
  auto fill = [](uint32_t c, uint32_t r, uint32_t s) { return static_cast<uint8_t>(1 + c * 8 + r * 4 + s); };
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t r = 0; r < 2; ++r)
      for (uint32_t s = 0; s < 4; ++s) builder.TilePayload(c, r, s, std::vector<uint8_t>(length(c, r, s), fill(c, r, s)));
  const std::vector<uint8_t> bytes = builder.Build();
  FrameHeader header;
  // Copied out because a byte vector is not a FrameHeader object; the header can then be read
  // without alignment or aliasing trouble.
  std::memcpy(&header, bytes.data(), sizeof header);
  ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));

  // Starts with the header's own size, so the final sum equals the file size only if header and
  // padded payloads account for all bytes.
  uint64_t total = kFrameHeaderSize;
  for (uint32_t c = 0; c < 3; ++c) {
    for (uint32_t r = 0; r < 2; ++r) {
      for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "column " << c << " row " << r << " sub-stream " << s);
        uint32_t offset = 0, size = 0;
        FrameHeader::GetTileExtent(header, &offset, &size, s, c, r);
        // Rounds up to a multiple of 8: 3 becomes 8 and 35 becomes 40.
        const uint32_t padded = (length(c, r, s) + 7) / 8 * 8;
        ASSERT_EQ(size, padded);
        // Added in 64 bits so that the sum cannot wrap, and asserted so that the loop below never
        // reads past the end.
        ASSERT_LE(uint64_t{offset} + size, bytes.size());
        for (uint32_t k = 0; k < size; ++k) {
          ASSERT_EQ(bytes[offset + k], k < length(c, r, s) ? fill(c, r, s) : 0) << k;
        }
        total += size;
      }
    }
  }
  EXPECT_EQ(total, bytes.size());

  // Column 1, sub-stream 2, row 0 is entry 1 x 8 + 2 x 2 + 0.
  uint32_t offset = 0;
  // Either output pointer may be null when only the other value is wanted.
  FrameHeader::GetTileExtent(header, &offset, nullptr, 2, 1, 0);
  EXPECT_EQ(offset, header.tileOffsets[12]);

  // The last entry (column 2, sub-stream 3, row 1) ends at the bitstream end.
  uint32_t size = 0;
  // Entry 2 × 8 + 3 × 2 + 1 = 23, the last of 24.
  FrameHeader::GetTileExtent(header, nullptr, &size, 3, 2, 1);
  EXPECT_EQ(header.tileOffsets[23] + size, header.bitstreamSize);
}

TEST(FrameHeaderTiles, CodingMode0HasOneExtentPerTile) {
  const std::vector<uint8_t> bytes = FrameHeaderBuilder()
                                         .CodingMode(0)
                                         .TileGrid(2, 2)
                                         .TilePayload(0, 0, 0, std::vector<uint8_t>(16, 1))
                                         .TilePayload(0, 1, 0, std::vector<uint8_t>(8, 2))
                                         .TilePayload(1, 1, 0, std::vector<uint8_t>(40, 4))
                                         .Build();
  FrameHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  ASSERT_TRUE(FrameHeader::Validate(header, bytes.size()));
  struct Case {
    uint32_t column, row, offset, size;
  };
  // Tiles go down a column before moving to the next one. Column 1, row 0 was given no payload, so
  // its size is 0 and it shares offset 4632 with the tile after it.
  const Case cases[] = {{0, 0, 4608, 16}, {0, 1, 4624, 8}, {1, 0, 4632, 0}, {1, 1, 4632, 40}};
  for (const Case& c : cases) {
    // Neither output is expected to be 1, so a value left unset is noticed, above all for the
    // empty tile.
    uint32_t offset = 1, size = 1;
    FrameHeader::GetTileExtent(header, &offset, &size, 0, c.column, c.row);
    EXPECT_EQ(offset, c.offset) << c.column << "," << c.row;
    EXPECT_EQ(size, c.size) << c.column << "," << c.row;
  }
}

TEST(FrameHeaderTiles, LastTileRowTakesTheRemainder) {
  const FrameHeader header = FrameHeaderBuilder().Frame(128, 100).TileGrid(1, 3).TileHeight(40).BuildValidated();
  EXPECT_EQ(header.TileRowHeight(0), 40u);
  EXPECT_EQ(header.TileRowHeight(1), 40u);
  // The two rows above use 80 of the 100 lines, which leaves 20 and not the nominal 40.
  EXPECT_EQ(header.TileRowHeight(2), 20u);

  // A single row is also the last one, so it takes the full height of 100 despite the tile height
  // of 8.
  const FrameHeader single = FrameHeaderBuilder().Frame(128, 100).TileHeight(8).BuildValidated();
  EXPECT_EQ(single.TileRowHeight(0), 100u);
}

}  // namespace
}  // namespace kestrix
