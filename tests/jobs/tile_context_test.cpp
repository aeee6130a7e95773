/*
 * Checks the block indices, plane pointers, strides, noise state and sub-stream extents that
 * BuildTileContext derives for one tile, with headers of coding modes 0 to 3. A built header goes
 * through StateFor into a job state, and BuildTileContext combines that state with a tile column
 * and row. Pointer results are compared as byte distances from the plane bases. The state keeps a
 * pointer to the header, so the header has to stay a named local that outlives it.
 */
#include "jobs/tile_context.h"

#include <gtest/gtest.h>

#include <vector>

#include "jobs/decode_geometry.h"
#include "jobs/decode_job_state.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

using test::FrameHeaderBuilder;

// A state with the fields the tile contexts read, the planes at fake but
// distinct addresses (only pointer arithmetic happens here).
DecodeJobState StateFor(const FrameHeader& header, uint8_t jobFlags, int32_t scale) {
  // Fields not set below keep their value-initialised state, deblockData among them; a test that
  // wants deblocking data sets it after this call.
  DecodeJobState state{};
  state.header = &header;
  state.jobFlags = jobFlags;
  state.scaleIndex = static_cast<uint32_t>(scale);
  state.substreamCount = header.substreamCount;
  state.tileColumns = header.tileColumns;
  state.tileRows = header.tileRows;
  uint32_t x = 0, y = 0;
  // The start is stored before the width is added, so column 0 starts at 0 and, with four columns
  // of 256, column 1 at 256.
  for (uint32_t c = 0; c < header.tileColumns; ++c) {
    state.tileColumnX[c] = static_cast<uint16_t>(x);
    state.tileColumnWidths[c] = header.tileColumnWidths[c];
    x += header.tileColumnWidths[c];
  }
  for (uint32_t r = 0; r < header.tileRows; ++r) {
    state.tileRowY[r] = static_cast<uint16_t>(y);
    state.tileRowHeights[r] = static_cast<uint16_t>(header.TileRowHeight(r));
    y += header.TileRowHeight(r);
  }
  DecodeGeometry g;
  BuildDecodeGeometry(&g, scale, header, {0, 0, 0, 0});
  state.plane0Width = static_cast<uint16_t>(g.planeWidth);
  state.plane0Height = static_cast<uint16_t>(g.planeHeight);
  state.diffWidth = static_cast<uint16_t>(g.diffWidth);
  state.diffHeight = static_cast<uint16_t>(g.diffHeight);
  // The bases lie 256 MiB apart, so an offset taken from the wrong plane cannot pass for a right
  // one.
  state.plane0 = reinterpret_cast<uint16_t*>(uintptr_t{0x10000000});
  state.planeA = reinterpret_cast<int16_t*>(uintptr_t{0x20000000});
  state.planeB = reinterpret_cast<int16_t*>(uintptr_t{0x30000000});
  state.noiseSeed[0] = 0x1111222233334444ull;
  state.noiseSeed[1] = 0x5555666677778888ull;
  state.bitstreamSize = 123456;
  return state;
}

// Counts bytes whatever the pointer types, hence the factor 2 for 16-bit samples in the
// expectations.
ptrdiff_t Offset(const void* p, const void* base) {
  return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(base);
}

TEST(TileContextTest, EighthScaleOfCodingMode1) {
  const FrameHeader header = FrameHeaderBuilder().CodingMode(1).Frame(1024, 512).TileGrid(4, 4).BuildValidated();
  const DecodeJobState state = StateFor(header, 0x0F, 3);
  TileContext context;
  BuildTileContext(&context, 1, 2, &state);
  // 256 x 128 pixels are 16 x 16 blocks; tile (1, 2) starts at block (16, 32).
  EXPECT_EQ(context.tileBlocksAcross, 16u);
  EXPECT_EQ(context.tileBlocksDown, 16u);
  // A block covers 16 x 8 pixels here: 64 blocks span the frame, and the tile's corner (256, 256)
  // is block column 16, block row 32.
  EXPECT_EQ(context.firstBlock, 64u * 32 + 16);
  EXPECT_EQ(context.plane0Stride, 128u);
  EXPECT_EQ(context.diffStride, 64u);
  // At this scale a block is 2 samples wide and 1 line high: 4096 + 32 samples, or 8256 bytes.
  EXPECT_EQ(Offset(context.plane0, state.plane0), 2 * (32 * 1 * 128 + 16 * 2));
  EXPECT_EQ(Offset(context.planeA, state.planeA), 2 * (32 * 64 + 16));
  EXPECT_EQ(Offset(context.planeB, state.planeB), 2 * (32 * 64 + 16));
  EXPECT_EQ(context.deblockData, nullptr);
  EXPECT_EQ(context.header, &header);
  EXPECT_EQ(context.blocksAcross, 64u);
  EXPECT_EQ(context.frameWidth, 1024u);
  EXPECT_EQ(context.diffPlaneWidth, 8u * 64);
  // The tile rectangle stays in full-frame pixels even at eighth scale.
  EXPECT_EQ((std::vector<uint16_t>{context.tileX, context.tileY, context.tileWidth, context.tileHeight}),
            (std::vector<uint16_t>{256, 256, 256, 128}));
  EXPECT_EQ(context.tileColumn, 1u);
  EXPECT_EQ(context.tileRow, 2u);
  EXPECT_EQ(context.bitstreamSize, 123456u);
}

TEST(TileContextTest, NoiseStateAndSubStreams) {
  const FrameHeader header = FrameHeaderBuilder()
                                 .CodingMode(2)
                                 .ResolutionReduction(1)
                                 .Frame(960, 768)
                                 .TileGrid(4, 6)
                                 .TilePayload(3, 5, 0, std::vector<uint8_t>(24, 1))
                                 .TilePayload(3, 5, 2, std::vector<uint8_t>(40, 2))
                                 .BuildValidated();
  ASSERT_EQ(header.substreamCount, 3u);
  const DecodeJobState state = StateFor(header, 0x0F, 1);
  TileContext context;
  BuildTileContext(&context, 3, 5, &state);
  EXPECT_EQ(context.noiseState[0], state.noiseSeed[0]);
  // The product repeats 101 in all four 16-bit parts of the word; the first seed word passes
  // through unchanged.
  EXPECT_EQ(context.noiseState[1], state.noiseSeed[1] ^ (101 * 0x0001000100010001ull));
  for (uint32_t p = 0; p < 3; ++p) {
    uint32_t offset, size;
    FrameHeader::GetTileExtent(header, &offset, &size, p, 3, 5);
    EXPECT_EQ(context.substreamOffset[p], offset);
    EXPECT_EQ(context.substreamSize[p], size);
  }
  EXPECT_EQ(context.substreamSize[0], 24u);
  // Sub-stream 1 got no payload, and index 3 lies past the header's three sub-streams; both must
  // read as size 0.
  EXPECT_EQ(context.substreamSize[1], 0u);
  EXPECT_EQ(context.substreamSize[2], 40u);
  EXPECT_EQ(context.substreamSize[3], 0u);
}

TEST(TileContextTest, RecordAndCoefficientLayouts) {
  const FrameHeader mode3 =
      FrameHeaderBuilder().CodingMode(3).ResolutionReduction(1).Frame(960, 480).TileGrid(2, 2).DeblockLevel(1).BuildValidated();
  DecodeJobState state = StateFor(mode3, 0x01, 1);
  uint8_t deblock[8];
  state.deblockData = deblock;
  TileContext context;
  BuildTileContext(&context, 1, 1, &state);
  // Plug-in records: 192 samples a block at half scale, no difference planes.
  const uint32_t firstBlock = 40 * (240 / 6) + 480 / 24;
  // Blocks are 24 x 6 pixels here, 40 to a row, so this is 40 * 40 + 20 = 1620.
  EXPECT_EQ(context.firstBlock, firstBlock);
  EXPECT_EQ(Offset(context.plane0, state.plane0), 2 * 192 * firstBlock);
  EXPECT_EQ(context.planeA, nullptr);
  EXPECT_EQ(context.planeB, nullptr);
  EXPECT_EQ(context.deblockBits, 4u);
  EXPECT_EQ(context.deblockBytes, 1u);
  // With one deblocking byte a block, the byte offset equals the block index.
  EXPECT_EQ(Offset(context.deblockData, deblock), firstBlock);

  const FrameHeader mode0 = FrameHeaderBuilder().CodingMode(0).Frame(1024, 512).TileGrid(2, 2).BuildValidated();
  // Replaces the whole state, which also drops the deblockData pointer set above.
  state = StateFor(mode0, 0x81, 0);
  BuildTileContext(&context, 1, 1, &state);
  // Block-major coefficients: a block row of the frame is 1024 x 8 samples.
  EXPECT_EQ(Offset(context.plane0, state.plane0), 2 * (1024 * 32 + 16 * 32) * 8);
  // Difference planes hold 32 samples a block: block 2080 starts at byte 133120. The context is
  // reused, so this also shows planeA being set again after the null above.
  EXPECT_EQ(Offset(context.planeA, state.planeA), 2 * 32 * (64 * 32 + 32));
}

}  // namespace
}  // namespace kestrix
