// Whole frames from the test encoder: the header validates, every tile's
// extent holds its tile, and decoding every tile gives back the levels and
// side information of every macroblock of the frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "entropy_test_sinks.h"
#include "isa/coefficient_decode.h"
#include "isa/partitioned_reader.h"
#include "movie/frame_header.h"
#include "tests/support/frame_encoder.h"

namespace kestrix {
namespace {

// Encodes random macroblocks into whole frames, decodes them tile by tile and compares every level
// and side field with its source. Validate must come first, because the decode takes tile extents,
// side information width and tile sizes from the header it has checked in place. Both tests walk
// the tile columns, and the tile rows within each, keeping a running origin that turns a tile's
// local row and column into a frame macroblock index. Results are compared once per frame or per
// macroblock at that index, so a tile read from the wrong extent or placed at the wrong origin
// shows up as a mismatch.
struct ValidatedFrame {
  std::vector<uint8_t> bytes;  // the bitstream, converted header, read-ahead margin
  const FrameHeader& Header() const { return *reinterpret_cast<const FrameHeader*>(bytes.data()); }
};

ValidatedFrame Validate(std::vector<uint8_t> bits) {
  ValidatedFrame frame;
  // Taken before the move empties the vector and before the margin is added, so the header is
  // checked against the length of the bitstream alone.
  const size_t size = bits.size();
  frame.bytes = std::move(bits);
  frame.bytes.resize(size + kBitstreamReadAhead, 0);
  // The pointer is formed after the resize, which may move the bytes to a new allocation.
  FrameHeader* header = reinterpret_cast<FrameHeader*>(frame.bytes.data());
  EXPECT_TRUE(FrameHeader::Validate(*header, size));
  return frame;
}

// Records of the whole frame, addressed like the coefficient records of a
// table-D decode: frame macroblock index = first block of the tile + row x
// frame macroblocks per row + column.
struct FrameSink {
  std::vector<test::RecordSink::Record>* records;
  uint32_t firstBlock;
  uint32_t frameBlocksPerRow;
  // Row and column count from the tile's corner. With 11 macroblocks per frame row and firstBlock
  // 15, row 2, column 1 gives record 15 + 2 x 11 + 1 = 38; an index past the frame throws from
  // at().
  Mode0Arrays Arrays(unsigned row, unsigned column) {
    auto& r = records->at(firstBlock + row * frameBlocksPerRow + column);
    return {r.y0.data(), r.y1.data(), r.a.data(), r.b.data()};
  }
  // Nothing is left to store: the decoder has written straight into the record through the
  // pointers from Arrays.
  void Store(Mode0Block, const Mode0Arrays&) {}
};

TEST(EncoderFrame, Mode0FrameDecodesTileByTile) {
  // 11 by 7 macroblocks do not divide evenly into 3 by 2 tiles, so the tiles cannot all have one
  // size and a wrong width or height shifts the records.
  const uint16_t width = 16 * 11, height = 8 * 7;
  const uint32_t frameColumns = width / 16;
  std::mt19937 random(3);
  std::vector<test::Mode0MacroblockLevels> mbs(frameColumns * (height / 8));
  for (auto& mb : mbs) {
    for (auto* block : {&mb.y0, &mb.y1}) {
      (*block)[0] = static_cast<int32_t>(random() % 8000) - 4000;
      // Steps of 1 to 20 leave up to 19 zeros between levels, more than one run code can express,
      // so zero-run codes occur as well.
      for (int k = 1; k < 64; k += 1 + random() % 20) (*block)[k] = static_cast<int32_t>(random() % 201) - 100;
    }
    for (auto* block : {&mb.a, &mb.b}) {
      (*block)[0] = static_cast<int32_t>(random() % 2000) - 1000;
      for (int k = 1; k < 32; k += 1 + random() % 10) (*block)[k] = static_cast<int32_t>(random() % 31) - 15;
    }
    mb.sideInfo = random() & 0xFF;
  }
  test::FrameHeaderBuilder builder;
  // The quantiser and both flat matrices are chosen together to give factor 1.0, asserted below as
  // 65536; the decoded coefficients then equal the coded levels.
  builder.Quantiser(28).LumaQuantMatrix([] { std::array<int16_t, 64> m; m.fill(1); return m; }());
  builder.ChromaQuantMatrix([] { std::array<int16_t, 32> m; m.fill(2); return m; }());
  const ValidatedFrame frame = Validate(test::EncodeMode0Frame(builder, width, height, mbs, 3, 2, 2));
  const FrameHeader& header = frame.Header();
  ASSERT_EQ(header.codingMode, kCodingModeHeaderMatrices);
  ASSERT_EQ(header.SideInfoBits(), 8u);

  DequantTable dequant;
  FrameHeader::BuildDequantTables(&dequant, 0, header);
  ASSERT_EQ(dequant.lumaFixed[0], 65536);  // factor 1.0 everywhere
  ASSERT_EQ(dequant.chromaFixed[31], 65536);
  const Mode0Dequant factors{reinterpret_cast<const uint32_t*>(dequant.lumaFixed),
                             reinterpret_cast<const uint32_t*>(dequant.chromaFixed)};

  const test::TileGridLayout layout = test::LayoutTiles(0, width, height, 3, 2);
  std::vector<test::RecordSink::Record> records(mbs.size());
  // The fill makes a side byte that no tile writes stand out, unless the expected value happens to
  // be 0xEE too.
  std::vector<uint8_t> side(mbs.size(), 0xEE);
  uint32_t originX = 0;
  for (uint32_t c = 0; c < 3; ++c) {
    uint32_t originY = 0;
    for (uint32_t r = 0; r < 2; ++r) {
      Mode0TileInput tile;
      tile.frame = frame.bytes.data();
      tile.frameSize = header.bitstreamSize;
      FrameHeader::GetTileExtent(header, &tile.extentOffset, &tile.extentSize, 0, c, r);
      tile.blocksPerRow = static_cast<uint16_t>(layout.columnWidths[c] / 16);
      tile.blockRows = static_cast<uint16_t>(header.TileRowHeight(r) / 8);
      // For a tile at x 64, y 32 this is 32 / 8 x 11 + 64 / 16 = 48.
      const uint32_t firstBlock = originY / 8 * frameColumns + originX / 16;
      tile.sideInfoBits = static_cast<uint8_t>(header.SideInfoBits());
      tile.sideInfo = side.data() + firstBlock;
      // One byte per macroblock, as 8 side bits were asserted above, so the pitch equals the
      // frame's macroblocks per row.
      tile.sideInfoRowPitch = frameColumns;
      FrameSink sink{&records, firstBlock, frameColumns};
      // A fresh copy for each tile, because the decode advances the generator state it is given.
      uint64_t state[2] = {header.noiseSeed[0], header.noiseSeed[1]};
      const int16_t amplitude[96] = {};
      EXPECT_TRUE((DecodeMode0Tile<false, test::ZeroNoise>(tile, factors, state, amplitude, sink))) << c << "," << r;
      originY += header.TileRowHeight(r);
    }
    originX += header.tileColumnWidths[c];
  }
  for (size_t m = 0; m < mbs.size(); ++m) {
    for (int k = 0; k < 64; ++k) {
      // Levels are held in coding order and records by coefficient position, so the scan table
      // links the two.
      ASSERT_EQ(records[m].y0[ScanLuma[k]], mbs[m].y0[k]) << m;
      ASSERT_EQ(records[m].y1[ScanLuma[k]], mbs[m].y1[k]) << m;
    }
    for (int k = 0; k < 32; ++k) {
      ASSERT_EQ(records[m].a[ScanChroma[k]], mbs[m].a[k]) << m;
      ASSERT_EQ(records[m].b[ScanChroma[k]], mbs[m].b[k]) << m;
    }
    ASSERT_EQ(side[m], mbs[m].sideInfo) << m;
  }
}

// Coding modes 1-3: each tile's partitions come from the header's offset
// table; a decode at the frame's lowest scale reads back the corner of each
// block and the side information.
TEST(EncoderFrame, PartitionedFramesDecodeTileByTile) {
  struct Case {
    int mode;
    uint32_t reduction;
    uint32_t deblockLevel;
  };
  for (const Case c : {Case{1, 0, 1}, Case{2, 0, 1}, Case{2, 2, 0}, Case{3, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " reduction " << c.reduction);
    const test::MacroblockSize size = test::MacroblockSizeOf(c.mode);
    const uint16_t width = static_cast<uint16_t>(size.width * 9), height = static_cast<uint16_t>(size.height * 5);
    const uint32_t frameColumns = 9;
    const std::array<int, 2> positions = test::PartitionedBlockPositions(c.mode);
    std::mt19937 random(11 + c.mode);
    std::vector<test::PartitionedMacroblockLevels> mbs(frameColumns * 5);
    for (auto& mb : mbs) {
      for (auto* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
        const int n = positions[block == &mb.y0 || block == &mb.y1 ? 0 : 1];
        block->assign(n, 0);
        for (int k = 0; k < n; k += 1 + random() % 12) (*block)[k] = static_cast<int32_t>(random() % 401) - 200;
      }
      // Twelve random bits whatever the mode; the expected values are cut to the header's width
      // once that is known.
      mb.sideInfo = random() & 0xFFF;
    }
    test::FrameHeaderBuilder builder;
    const ValidatedFrame frame =
        Validate(test::EncodePartitionedFrame(builder, c.mode, width, height, mbs, 2, 3, c.deblockLevel, c.reduction));
    const FrameHeader& header = frame.Header();
    ASSERT_EQ(header.codingMode, c.mode);
    const unsigned sideBits = header.SideInfoBits();
    const unsigned sideBytes = (sideBits + 7) / 8;
    // With 4 side bits 0xABC becomes 0xC; with none the expected value is 0.
    for (auto& mb : mbs) mb.sideInfo &= sideBits ? (1u << sideBits) - 1 : 0;

    const int scale = static_cast<int>(c.reduction);
    const PartitionedScaleParams params = PartitionedParams(c.mode, scale);
    const std::vector<uint32_t> factors(144, 65536);
    const test::TileGridLayout layout = test::LayoutTiles(c.mode, width, height, 2, 3);
    std::vector<uint8_t> side(mbs.size() * sideBytes, 0xEE);
    uint32_t firstColumn = 0;
    for (uint32_t tc = 0; tc < 2; ++tc) {
      uint32_t firstRow = 0;
      for (uint32_t tr = 0; tr < 3; ++tr) {
        // Entries beyond substreamCount stay zero, and the count must not exceed the four slots.
        uint32_t offsets[4] = {}, sizes[4] = {};
        for (uint32_t k = 0; k < header.substreamCount; ++k) {
          FrameHeader::GetTileExtent(header, &offsets[k], &sizes[k], k, tc, tr);
        }
        BlockCursor cursor;
        BlockCursor::Init(&cursor, frame.bytes.data(), offsets, sizes, frame.bytes.size());
        // Prediction restarts in each tile. Slot 0 is shared by y0 and y1, slot 1 serves a and
        // slot 2 serves b.
        int32_t predictors[3] = {};
        const uint32_t columns = layout.columnWidths[tc] / size.width;
        const uint32_t rows = layout.rowHeights[tr] / size.height;
        // Macroblocks must be visited in coded order, since the cursor and the predictors carry
        // over from one block to the next.
        for (uint32_t r = 0; r < rows; ++r) {
          for (uint32_t col = 0; col < columns; ++col) {
            const size_t m = (firstRow + r) * frameColumns + firstColumn + col;
            const std::vector<int32_t>* levels[4] = {&mbs[m].y0, &mbs[m].y1, &mbs[m].a, &mbs[m].b};
            for (int b = 0; b < 4; ++b) {
              const PartitionedBlockParams& block = b < 2 ? params.plane0 : params.diff;
              std::vector<int16_t> decoded(block.positions, 0);
              DecodePartitionedBlock(cursor, predictors[b < 2 ? 0 : b - 1], block.positions, block.scan, block.map,
                                     block.limit, factors.data(), decoded.data(), block.mapEntries);
              std::vector<int16_t> expected(block.positions, 0);
              for (int p = 0; p < block.positions; ++p) {
                // Without a scan table just position 0 is expected to be non-zero. Position 0
                // bypasses the table, so a null scan is never read.
                if (p == 0 || block.scan) expected[p == 0 ? 0 : block.scan[p]] = static_cast<int16_t>((*levels[b])[p]);
              }
              ASSERT_EQ(decoded, expected) << "macroblock " << m << " block " << b;
            }
            ReadSideInfoField(cursor, sideBits, sideBytes, side.data() + m * sideBytes);
            // An overrun is reported as a marker value in a predictor; slot 2 belongs to the
            // macroblock's last block.
            ASSERT_NE(predictors[2], OverrunMarker);
          }
        }
        firstRow += rows;
      }
      firstColumn += layout.columnWidths[tc] / size.width;
    }
    for (size_t m = 0; m < mbs.size(); ++m) {
      uint32_t value = 0;
      // Side bytes are stored low byte first: 0x34, 0x0A reads as 0xA34.
      for (unsigned b = 0; b < sideBytes; ++b) value |= uint32_t{side[m * sideBytes + b]} << (8 * b);
      ASSERT_EQ(value, mbs[m].sideInfo) << m;
    }
  }
}

}  // namespace
}  // namespace kestrix
