// Kernel selection: the row-kernel option index, the format columns, the
// tile-decoder index over every flag, mode, scale and deblocking variant, and
// the record sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "isa/kernel_selection.h"

namespace kestrix {
namespace {

// Distinct fake entries, so a selected entry tells which index was read.
// They are only compared, never called: addresses inside a byte array.
template <class Table>
Table FakeTable(size_t offset) {
  static uint8_t anchors[8192];
  Table table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = reinterpret_cast<typename Table::value_type>(reinterpret_cast<void*>(&anchors[offset + i]));
  }
  return table;
}

const TileDecoderGroupTable kFakeC = FakeTable<TileDecoderGroupTable>(0);
const TileDecoderTable kFakeD = FakeTable<TileDecoderTable>(100);
const TileDecoderTable kFakeE = FakeTable<TileDecoderTable>(200);
const RowKernelTable kFakeA = FakeTable<RowKernelTable>(1000);
const RowKernelTable kFakeB = FakeTable<RowKernelTable>(3000);

TEST(RowKernelFlags, OptionsMapToTheirBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    RowKernelOptions options;
    int32_t scale;
    uint8_t flip;
    uint32_t lut;
    uint32_t flags;
  };
  const Case cases[] = {
      {{}, 0, 0, 0, 0},
      {{1, 0.0f, 0, 0}, 0, 0, 0, 1},
      {{0, -0.0f, 0, 0}, 0, 0, 0, 0},
      {{0, nan, 0, 0}, 0, 0, 0, 0},
      {{0, -nan, 0, 0}, 0, 0, 0, 0},
      {{0, 1e-30f, 0, 0}, 0, 0, 0, 2},
      {{0, -0.5f, 0, 0}, 0, 0, 0, 2},
      {{0, std::numeric_limits<float>::infinity(), 0, 0}, 0, 0, 0, 2},
      {{}, 0, 1, 0, 4},
      {{}, 0, 2, 0, 4},    // any non-zero flip is upside down, never a 3D-LUT bit
      {{}, 0, 255, 0, 4},  // nor an index past the table
      {{}, 0, 0, 17, 8},
      {{0, 0.0f, 7, 0}, 0, 0, 0, 16},
      {{0, 0.0f, 0, 1}, 0, 0, 0, 32},
      {{}, 1, 0, 0, 64},
      {{}, 3, 0, 0, 64},
      {{}, -1, 0, 0, 64},
      {{1, 0.25f, 1, 1}, 2, 1, 0, 1 + 2 + 4 + 16 + 32 + 64},
      {{1, 1.0f, 1, 1}, 3, 9, 33, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RowKernelFlagsOf(c.options, c.scale, c.flip, c.lut), c.flags)
        << "hr " << int(c.options.hrEnabled) << " sat " << c.options.saturationFactor << " scale " << c.scale
        << " flip " << int(c.flip) << " lut " << c.lut;
  }
}

TEST(RowKernelSelection, FormatColumnsAndTables) {
  const uint32_t codes[9] = {0x72676261, 0x62677261, 0x3136696c, 0x3136616c, 0x31366c61,
                             0x3136706c, 0x66333273, 0x66333270, 0x66333261};
  for (int column = 0; column < 9; ++column) EXPECT_EQ(ResourceFormatColumn(codes[column]), column);
  for (uint32_t unknown : {0u, 0x72676262u, 0xffffffffu, 0x61626772u}) EXPECT_EQ(ResourceFormatColumn(unknown), -1);

  const RowKernelOptions none{};
  for (uint32_t unknown : {0u, 0x12345678u}) {
    for (uint32_t mode : {0u, 1u}) {
      EXPECT_EQ(SelectRowKernelFrom(kFakeA, kFakeB, mode, unknown, 0, none, 0, 0), nullptr);
      EXPECT_EQ(SelectRowKernelFrom(kFakeA, kFakeB, mode, unknown, 3, {1, 1.0f, 1, 1}, 1, 33), nullptr);
    }
  }
  // Coding mode 0, BGRAU16, quarter scale, flipped, no 3D LUT, every option on.
  const RowKernelOptions all{1, 0.5f, 1, 1};
  EXPECT_EQ(SelectRowKernelFrom(kFakeA, kFakeB, 0, 0x31366c61, 2, all, 1, 0), kFakeA[(1 + 2 + 4 + 16 + 32 + 64) * 9 + 4]);
  // Any non-zero coding mode reads table B.
  for (uint32_t mode : {1u, 2u, 3u, 0x80000000u}) {
    EXPECT_EQ(SelectRowKernelFrom(kFakeA, kFakeB, mode, 0x66333261, 1, none, 0, 2), kFakeB[(64 + 8) * 9 + 8]);
  }
  // Null entries stay null.
  const RowKernelTable empty{};
  EXPECT_EQ(SelectRowKernelFrom(empty, empty, 0, 0x72676261, 0, none, 0, 0), nullptr);
}

TEST(TileDecoderSelection, EveryFlagModeScaleAndVariant) {
  const TileDecoderTables tables{&kFakeC, &kFakeD, &kFakeE};
  for (int flags = 0; flags < 256; ++flags) {
    for (uint32_t mode = 0; mode < 6; ++mode) {
      for (int32_t scale = -2; scale < 6; ++scale) {
        for (uint32_t d = 0; d < 5; ++d) {
          const TileDecode got = SelectTileDecoderFrom(tables, static_cast<uint8_t>(flags), scale, mode, d);
          const bool inside = mode < 4 && scale >= 0 && scale < 4;
          const uint32_t index = static_cast<uint32_t>(scale) + 4 * mode;
          TileDecode want = nullptr;
          if (inside && (flags & 0x80)) {
            want = kFakeE[index];
          } else if (inside && !(flags & 2)) {
            want = kFakeD[index];
          } else if (inside && d < 3) {
            want = kFakeC[3 * index + d];
          }
          ASSERT_EQ(got, want) << "flags " << flags << " mode " << mode << " scale " << scale << " d " << d;
        }
      }
    }
  }
}

TEST(TileDecoderSelection, DeblockVariantFromTheHeaderField) {
  struct Case {
    uint16_t field;
    uint32_t d;
  };
  // Strength code in bits 1-2, doubling when bits 3-4 are 1.
  const Case cases[] = {
      {0 << 1, 0}, {1 << 1, 1}, {2 << 1, 1}, {3 << 1, 2},
      {(0 << 1) | (1 << 3), 0}, {(1 << 1) | (1 << 3), 1}, {(2 << 1) | (1 << 3), 2}, {(3 << 1) | (1 << 3), 3},
      {(3 << 1) | (2 << 3), 2}, {(2 << 1) | (1 << 3) | (3 << 8), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(DeblockSubIndex(c.field), c.d) << c.field;
  // Coding mode 2, half scale, strength 2 doubled: samples D2, coefficients, planar.
  const TileDecoderTables tables{&kFakeC, &kFakeD, &kFakeE};
  const uint32_t d = DeblockSubIndex((2 << 1) | (1 << 3));
  EXPECT_EQ(SelectTileDecoderFrom(tables, 15, 1, 2, d), kFakeC[3 * 9 + 2]);
  EXPECT_EQ(SelectTileDecoderFrom(tables, 1, 1, 2, d), kFakeD[9]);
  EXPECT_EQ(SelectTileDecoderFrom(tables, 241, 1, 2, d), kFakeE[9]);
}

TEST(KernelTables, ShapesAndRecordSizes) {
  static_assert(std::tuple_size_v<RowKernelTable> == 1152);
  static_assert(std::tuple_size_v<TileDecoderGroupTable> == 48);
  static_assert(std::tuple_size_v<TileDecoderTable> == 16);
  const uint16_t expected[4][4] = {{192, 192, 192, 12}, {192, 48, 12, 4}, {432, 192, 48, 12}, {288, 192, 48, 12}};
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (uint32_t scale = 0; scale < 4; ++scale) EXPECT_EQ(CoefficientRecordValues(mode, scale), expected[mode][scale]);
  }
  // Coding modes 1-3: a record is the samples of the three planes of a
  // macroblock at the scale (plane 0 plus two difference planes).
  for (uint32_t mode = 1; mode < 4; ++mode) {
    for (uint32_t scale = 0; scale < 4; ++scale) {
      const ScaledBlockEntry& b = ScaledBlocks(mode, scale);
      EXPECT_EQ(CoefficientRecordValues(mode, scale), b.lumaRows * b.lumaWidth + 2 * b.chromaRows * b.chromaColumns)
          << mode << " " << scale;
    }
  }
  EXPECT_EQ(TileDecodeSkip(nullptr, nullptr, nullptr), true);
}

}  // namespace
}  // namespace kestrix
