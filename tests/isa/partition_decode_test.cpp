// The partitioned reader of coding modes 1-3 against the test encoder's
// partition router: levels, partition routing and consumption, reduced
// scales, overruns and side information.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "isa/partitioned_reader.h"
#include "tests/support/bit_writer.h"
#include "tests/support/partition_router.h"
#include "tests/support/test_encoder.h"
#include "tests/support/vlc_coder.h"

namespace kestrix {
namespace {

using test::BitWriter;
using test::PartitionedMacroblockLevels;

// Partitions placed one after another from byte `start` of a frame buffer
// that keeps its read-ahead margin.
struct PartitionLayout {
  std::vector<uint8_t> frame;
  uint32_t offsets[4] = {};
  uint32_t sizes[4] = {};
  uint64_t readable = 0;
};

PartitionLayout Layout(const std::array<std::vector<uint8_t>, 4>& parts, uint32_t start = 24) {
  PartitionLayout layout;
  layout.frame.assign(start, 0x5A);
  for (int k = 0; k < 4; ++k) {
    layout.offsets[k] = static_cast<uint32_t>(layout.frame.size());
    layout.sizes[k] = static_cast<uint32_t>(parts[k].size());
    layout.frame.insert(layout.frame.end(), parts[k].begin(), parts[k].end());
  }
  layout.readable = layout.frame.size() + kBitstreamReadAhead;
  layout.frame.resize(layout.readable, 0);
  return layout;
}

struct DecodedBlocks {
  std::vector<std::array<std::vector<int16_t>, 4>> blocks;  // per macroblock: Y0, Y1, A, B
  std::vector<uint8_t> side;
  int32_t predictors[3] = {};
  bool bOverran = false;
  BlockCursor cursor{};
};

constexpr int16_t kNoise = 321;

// The block loop of a coding-mode-1-3 kernel: noise stand-in, four blocks,
// side information; stops after a macroblock whose B block overran.
DecodedBlocks Decode(const PartitionLayout& layout, int mode, int scale, size_t macroblocks, unsigned sideBits,
                     int32_t startPredictor = 0) {
  const PartitionedScaleParams params = PartitionedParams(mode, scale);
  std::vector<uint32_t> factors(144, 65536);
  DecodedBlocks out;
  BlockCursor::Init(&out.cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
  const unsigned sideBytes = (sideBits + 7) / 8;
  out.side.assign(macroblocks * sideBytes, 0);
  for (int32_t& p : out.predictors) p = startPredictor;
  for (size_t m = 0; m < macroblocks; ++m) {
    auto& mb = out.blocks.emplace_back();
    for (int b = 0; b < 4; ++b) {
      const PartitionedBlockParams& block = b < 2 ? params.plane0 : params.diff;
      mb[b].assign(block.positions, kNoise);
      int32_t& predictor = out.predictors[b < 2 ? 0 : b - 1];
      DecodePartitionedBlock(out.cursor, predictor, block.positions, block.scan, block.map, block.limit,
                             factors.data(), mb[b].data(), block.mapEntries);
    }
    ReadSideInfoField(out.cursor, sideBits, sideBytes, sideBytes ? out.side.data() + m * sideBytes : nullptr);
    if (out.predictors[2] == OverrunMarker) {
      out.bOverran = true;
      break;
    }
  }
  return out;
}

// Deterministic levels: sparse blocks with long zero runs, dense blocks, and
// blocks that stop at every partition boundary of the mode's maps.
std::vector<PartitionedMacroblockLevels> MakeLevels(int mode, size_t count, uint32_t seed) {
  const std::array<int, 2> positions = test::PartitionedBlockPositions(mode);
  std::mt19937 random(seed);
  std::vector<PartitionedMacroblockLevels> mbs(count);
  int pattern = 0;
  for (PartitionedMacroblockLevels& mb : mbs) {
    for (std::vector<int32_t>* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
      const int n = positions[block == &mb.y0 || block == &mb.y1 ? 0 : 1];
      block->assign(n, 0);
      (*block)[0] = static_cast<int32_t>(random() % 4001) - 2000;
      switch (pattern++ % 5) {
        case 0:  // sparse, runs beyond 15
          for (int p = 1; p < n; p += 1 + random() % 40) (*block)[p] = static_cast<int32_t>(random() % 61) - 30;
          break;
        case 1:  // dense
          for (int p = 1; p < n; ++p) (*block)[p] = static_cast<int32_t>(random() % 9) - 4;
          break;
        case 2:  // the last position only
          (*block)[n - 1] = 7;
          break;
        case 3:  // around each partition boundary
          for (int p : {1, 2, 3, 6, 7, 14, 15, 16, 30, 31, 62, 63, 64, 71, 143}) {
            if (p < n) (*block)[p] = p % 2 ? -(p + 1) : p + 1;
          }
          break;
        default:  // first coefficient only
          break;
      }
      if (random() % 3 == 0) (*block)[1 + random() % (n - 1)] = 4095 * (random() % 2 ? 1 : -1);
    }
    mb.sideInfo = random() & 0xFF;
  }
  return mbs;
}

std::vector<int16_t> ExpectedBlock(const std::vector<int32_t>& levels, const PartitionedBlockParams& block) {
  std::vector<int16_t> expected(block.positions, kNoise);
  expected[0] = static_cast<int16_t>(levels[0]);
  for (int p = 1; p < block.positions; ++p) {
    if (levels[p] != 0 && block.scan) expected[block.scan[p]] = static_cast<int16_t>(levels[p]);
  }
  return expected;
}

// Levels encoded at full scale decode at every scale to the low-frequency
// corner of each block, reading only the partitions below the scale's limit.
TEST(PartitionDecode, EveryModeAndScaleRoundTrips) {
  for (int mode = 1; mode <= 3; ++mode) {
    std::vector<PartitionedMacroblockLevels> mbs = MakeLevels(mode, 40, 17u + mode);
    for (int scale = 0; scale < 4; ++scale) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " scale " << scale);
      const std::vector<PartitionedMacroblockLevels>& coded = mbs;
      const auto parts = test::EncodePartitionedTile(mode, coded, 8);
      const PartitionLayout layout = Layout(parts);
      const DecodedBlocks decoded = Decode(layout, mode, scale, coded.size(), 8);
      ASSERT_FALSE(decoded.bOverran);
      const PartitionedScaleParams params = PartitionedParams(mode, scale);
      for (size_t m = 0; m < coded.size(); ++m) {
        const std::vector<int32_t>* levels[4] = {&coded[m].y0, &coded[m].y1, &coded[m].a, &coded[m].b};
        for (int b = 0; b < 4; ++b) {
          ASSERT_EQ(decoded.blocks[m][b], ExpectedBlock(*levels[b], b < 2 ? params.plane0 : params.diff))
              << "macroblock " << m << " block " << b;
        }
        ASSERT_EQ(decoded.side[m], coded[m].sideInfo) << "macroblock " << m;
      }
      EXPECT_EQ(decoded.predictors[0], coded.back().y1[0]);
      EXPECT_EQ(decoded.cursor.current, 0);
      for (int k = 0; k < 4; ++k) {
        const uint64_t start = 8 * uint64_t{layout.offsets[k]};
        const uint64_t end = 8 * uint64_t{layout.offsets[k] + layout.sizes[k]};
        const uint64_t reached = k == 0 ? decoded.cursor.Position() : decoded.cursor.resume[k];
        if (k >= 4 - scale) {
          EXPECT_EQ(reached, start) << "partition " << k << " was read";
        } else if (scale == 0) {
          // Full scale consumes every partition up to its padding.
          EXPECT_GT(reached + 8, end) << k;
          EXPECT_LE(reached, end) << k;
        }
      }
    }
  }
}

// A frame with fewer partitions stores only the codes below its count; its
// decode at the matching scale gives the same blocks as from four partitions.
TEST(PartitionDecode, FramesWithFewerPartitions) {
  const std::vector<PartitionedMacroblockLevels> mbs = MakeLevels(2, 20, 5);
  for (int partitions = 1; partitions <= 3; ++partitions) {
    const int scale = 4 - partitions;
    const auto parts = test::EncodePartitionedTile(2, mbs, 4, partitions);
    for (int k = partitions; k < 4; ++k) EXPECT_TRUE(parts[k].empty());
    const DecodedBlocks few = Decode(Layout(parts), 2, scale, mbs.size(), 4);
    const DecodedBlocks all = Decode(Layout(test::EncodePartitionedTile(2, mbs, 4)), 2, scale, mbs.size(), 4);
    EXPECT_FALSE(few.bOverran);
    EXPECT_EQ(few.blocks, all.blocks) << partitions;
    EXPECT_EQ(few.side, all.side) << partitions;
  }
}

TEST(PartitionDecode, InitFillsSlotsInRangeOrder) {
  struct Case {
    uint32_t sizes[4];
    int count;
    uint64_t resume[4];
    uint64_t limit[4];
  };
  const uint32_t offsets[4] = {100, 200, 300, 0xFFFFFFF0u};
  const Case cases[] = {
      {{5, 6, 7, 8}, 4, {800, 1600, 2400, 8ull * 0xFFFFFFF0u}, {840, 1648, 2456, 8ull * 0xFFFFFFF8u}},
      {{5, 6, 0, 0}, 2, {800, 1600, 0, 0}, {840, 1648, 0, 0}},
      {{0, 6, 0, 8}, 2, {1600, 8ull * 0xFFFFFFF0u, 0, 0}, {1648, 8ull * 0xFFFFFFF8u, 0, 0}},
      {{0, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  const std::vector<uint8_t> data(64, 0);
  for (const Case& c : cases) {
    BlockCursor cursor;
    EXPECT_EQ(BlockCursor::Init(&cursor, data.data(), offsets, c.sizes, data.size()), &cursor);
    EXPECT_EQ(cursor.count, c.count);
    EXPECT_EQ(cursor.current, 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(cursor.resume[k], c.resume[k]) << k;
      EXPECT_EQ(cursor.limit[k], c.limit[k]) << k;
    }
    EXPECT_EQ(cursor.Position(), c.resume[0]);
    EXPECT_EQ(cursor.end, c.limit[0]);
  }
}

// Bytes of one block in partition 0: a first difference and an end of block.
std::array<std::vector<uint8_t>, 4> DcAndEob(int32_t difference) {
  BitWriter bits;
  test::PutDcDifference(bits, difference);
  test::PutEob(bits);
  bits.AlignToByte();
  return {bits.Bytes(), {}, {}, {}};
}

TEST(PartitionDecode, CodesMayEndExactlyAtThePartitionEnd) {
  // "010" "1" "1010" is 8 bits; "011" "10" "1010" is 9 bits in a 2-byte
  // partition, cut to one byte below.
  struct Case {
    int32_t difference;
    uint32_t size;
    int32_t predictor;
  };
  for (const Case c : {Case{1, 1, 1}, Case{2, 1, OverrunMarker}, Case{2, 2, 2}}) {
    PartitionLayout layout = Layout(DcAndEob(c.difference));
    layout.sizes[0] = c.size;
    BlockCursor cursor;
    BlockCursor::Init(&cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
    int32_t predictor = 0;
    std::vector<int16_t> block(64, kNoise);
    const std::vector<uint32_t> factors(64, 65536);
    DecodePartitionedBlock(cursor, predictor, 64, ScanPlane0_8x8, PartitionMapMode1Plane0.data(), 4, factors.data(),
                           block.data());
    EXPECT_EQ(predictor, c.predictor) << c.difference << "/" << c.size;
    EXPECT_EQ(block[0], c.difference);  // the end of block overruns, after the first coefficient
  }
}

TEST(PartitionDecode, OverrunsMarkThePredictorAndStopThePartition) {
  std::vector<PartitionedMacroblockLevels> mbs(3);
  for (auto& mb : mbs) {
    mb.y0.assign(64, 0);
    mb.y1.assign(64, 0);
    mb.a.assign(32, 0);
    mb.b.assign(32, 0);
  }
  mbs[0].y0[3] = 5;   // the code after it comes from partition 1 ...
  mbs[0].y0[15] = 6;  // ... and takes the block to partition 2
  mbs[0].y0[20] = 7;
  mbs[1].y0[0] = 9;
  mbs[2].y0[3] = 1;
  mbs[2].y0[16] = 2;  // partition 2 again
  auto parts = test::EncodePartitionedTile(1, mbs, 0);
  ASSERT_FALSE(parts[2].empty());

  // Every extent empty: every block overruns at its first code.
  {
    PartitionLayout layout = Layout(parts);
    for (uint32_t& size : layout.sizes) size = 0;
    const DecodedBlocks d = Decode(layout, 1, 0, 1, 0);
    EXPECT_TRUE(d.bOverran);
    for (int32_t p : d.predictors) EXPECT_EQ(p, OverrunMarker);
    for (const auto& block : d.blocks[0]) EXPECT_EQ(block[0], kNoise);
  }
  // Partition 2 missing: the block that switches there overruns on its next
  // code; the next first coefficients build on the marker; a block that never
  // goes there decodes; the one that does overruns again.
  {
    ASSERT_TRUE(parts[3].empty());
    PartitionLayout layout = Layout({parts[0], parts[1], {}, {}});
    const DecodedBlocks d = Decode(layout, 1, 0, 3, 0);
    EXPECT_FALSE(d.bOverran);
    EXPECT_EQ(d.cursor.count, 2);
    EXPECT_EQ(d.blocks[0][0][ScanPlane0_8x8[3]], 5);
    EXPECT_EQ(d.blocks[0][0][ScanPlane0_8x8[15]], 6);  // read from partition 1
    EXPECT_EQ(d.blocks[0][0][ScanPlane0_8x8[20]], kNoise);
    EXPECT_EQ(d.blocks[0][1][0], Dequantise(65536, OverrunMarker));
    EXPECT_EQ(d.blocks[1][0][0], Dequantise(65536, AddWrapping(OverrunMarker, 9)));
    EXPECT_EQ(d.blocks[1][2][0], 0);
    EXPECT_EQ(d.blocks[2][0][ScanPlane0_8x8[16]], 2);  // read from partition 1; its end of block is not
    EXPECT_EQ(d.predictors[0], OverrunMarker);
    EXPECT_EQ(d.predictors[1], 0);
  }
  // A partition cut short stops at its end.
  {
    PartitionLayout layout = Layout(parts);
    layout.sizes[1] = 0;
    layout.sizes[2] = 1;  // needs more than the one byte it has: ends inside
    layout.sizes[3] = 0;
    const DecodedBlocks d = Decode(layout, 1, 0, 3, 0);
    EXPECT_EQ(d.predictors[0], OverrunMarker);
  }
}

TEST(PartitionDecode, UnassignedCodeCountsAsOverrun) {
  for (const char* pattern : {"1111111111111111", "1111111110000010"}) {
    BitWriter bits;
    test::PutDcDifference(bits, 3);
    bits.PutString(pattern);
    for (int i = 0; i < 16; ++i) bits.Put(0xA5, 8);  // plenty of partition left
    const PartitionLayout layout = Layout({bits.Bytes(), {}, {}, {}});
    BlockCursor cursor;
    BlockCursor::Init(&cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
    int32_t predictor = 0;
    std::vector<int16_t> block(32, kNoise);
    const std::vector<uint32_t> factors(32, 65536);
    DecodePartitionedBlock(cursor, predictor, 32, ScanDiff_8x4, PartitionMapMode1Diff.data(), 4, factors.data(),
                           block.data());
    EXPECT_EQ(predictor, OverrunMarker) << pattern;
    EXPECT_EQ(block[0], 3);
    EXPECT_EQ(cursor.Position(), cursor.end) << pattern;
  }
  BitWriter bits;
  bits.PutString("1111111111111");  // no first-coefficient code
  bits.Put(0, 32);
  const PartitionLayout layout = Layout({bits.Bytes(), {}, {}, {}});
  BlockCursor cursor;
  BlockCursor::Init(&cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
  int32_t predictor = 0;
  std::vector<int16_t> block(1, kNoise);
  const std::vector<uint32_t> factors(1, 65536);
  DecodePartitionedBlock(cursor, predictor, 1, ScanSingle, PartitionMapMode1Diff.data(), 1, factors.data(),
                         block.data());
  EXPECT_EQ(predictor, OverrunMarker);
  EXPECT_EQ(block[0], kNoise);
}

// A ZRL writes nothing but moves the position, and so the partition of the next code.
TEST(PartitionDecode, ZeroRunSwitchesPartitions) {
  std::vector<PartitionedMacroblockLevels> mbs(1);
  mbs[0].y0.assign(64, 0);
  mbs[0].y1.assign(64, 0);
  mbs[0].a.assign(32, 0);
  mbs[0].b.assign(32, 0);
  mbs[0].y0[17] = 3;  // ZRL from position 0 (partition 0) to 16, whose next code lies in partition 2
  const auto parts = test::EncodePartitionedTile(1, mbs, 0);
  EXPECT_EQ(parts[1], std::vector<uint8_t>{0});  // no codes, but it keeps partition 2 in slot 2
  ASSERT_FALSE(parts[2].empty());  // the 0/2 code after position 16 and the end of block after 17
  EXPECT_TRUE(parts[3].empty());
  const DecodedBlocks d = Decode(Layout(parts), 1, 0, 1, 0);
  EXPECT_FALSE(d.bOverran);
  EXPECT_EQ(d.blocks[0][0][ScanPlane0_8x8[17]], 3);
  EXPECT_EQ(d.blocks[0][0][ScanPlane0_8x8[16]], kNoise);
}

TEST(PartitionDecode, SideInformationFieldBytes) {
  struct Case {
    unsigned bits;
    uint32_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {4, 0xA, {0x0A}},
      {8, 0xC3, {0xC3}},
      {12, 0xABC, {0xBC, 0x0A}},
      {16, 0x1234, {0x34, 0x12}},
      {24, 0x123456, {0x56, 0x34, 0x12}},
  };
  for (const Case& c : cases) {
    BitWriter bits;
    bits.Put(0x5, 3);
    bits.Put(c.value, c.bits);
    bits.Put(0x3, 2);
    bits.AlignToByte();
    const PartitionLayout layout = Layout({bits.Bytes(), {}, {}, {}});
    BlockCursor cursor;
    BlockCursor::Init(&cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
    cursor.Consume(3);
    std::vector<uint8_t> out(c.bytes.size() + 1, 0xEE);
    const unsigned bytes = (c.bits + 7) / 8;
    ReadSideInfoField(cursor, c.bits, bytes, out.data());
    std::vector<uint8_t> expected = c.bytes;
    expected.push_back(0xEE);
    EXPECT_EQ(out, expected) << c.bits;
    EXPECT_EQ(cursor.Peek32() >> 30, 0x3u) << c.bits;
    // Without a destination the bits are only consumed.
    BlockCursor::Init(&cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
    cursor.Consume(3);
    ReadSideInfoField(cursor, c.bits, bytes, nullptr);
    EXPECT_EQ(cursor.Position(), 8 * uint64_t{layout.offsets[0]} + 3 + c.bits);
  }
}

TEST(PartitionDecode, PredictorWrapsInTwosComplement) {
  const PartitionLayout layout = Layout(DcAndEob(-10));
  BlockCursor cursor;
  BlockCursor::Init(&cursor, layout.frame.data(), layout.offsets, layout.sizes, layout.readable);
  int32_t predictor = std::numeric_limits<int32_t>::min() + 5;
  std::vector<int16_t> block(8, kNoise);
  const std::vector<uint32_t> factors(8, 65536);
  DecodePartitionedBlock(cursor, predictor, 8, ScanDiff_4x2, PartitionMapMode1Diff.data(), 3, factors.data(),
                         block.data());
  EXPECT_EQ(predictor, std::numeric_limits<int32_t>::max() - 4);
  EXPECT_EQ(block[0], Dequantise(65536, predictor));
}

}  // namespace
}  // namespace kestrix
