/*
 * Checks the arithmetic that turns a frame header, a requested rectangle and a scale index into a
 * crop, block counts, plane sizes and buffer sizes. Headers come from Header(); GetScaledCropRect
 * aligns the request and settles the scale, and BuildDecodeGeometry takes both results. A block is
 * 16 x 8 pixels in coding mode 0 and 24 x 12 in mode 2, and scale index n divides each side by 2
 * to the n. Buffer sizes count two bytes a sample and are rounded up to whole pages, while the
 * layout's offsets are exact.
 */
#include "jobs/decode_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "jobs/decode_buffer_layout.h"
#include "platform/memory.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

using test::FrameHeaderBuilder;

// The header comes back by value and already validated, so a test that needs an undecodable one
// changes fields on its own copy afterwards.
FrameHeader Header(uint32_t mode, uint16_t width, uint16_t height, uint32_t reduction = 0,
                   uint32_t deblockLevel = 0) {
  return FrameHeaderBuilder()
      .CodingMode(mode)
      .ResolutionReduction(reduction)
      .DeblockLevel(deblockLevel)
      .Frame(width, height)
      .BuildValidated();
}

TEST(DecodeGeometryTest, FullFrameCropAtTheOriginKeepsItsMargins) {
  const FrameHeader header = Header(0, 4096, 2160);
  const ScaledCrop crop = GetScaledCropRect(header, {0, 0, 4096, 2160}, 0);
  EXPECT_EQ(crop.scaleIndex, 0);
  // The margin is half a block across and one block down on each side, 8 pixels both ways in mode
  // 0: 4096 - 16 = 4080 and 2160 - 16 = 2144.
  EXPECT_EQ(crop.rect, (CropRect{8, 8, 4080, 2144}));

  DecodeGeometry g;
  BuildDecodeGeometry(&g, crop.scaleIndex, header, crop.rect);
  EXPECT_EQ(g.planeWidth, 4096u);
  EXPECT_EQ(g.planeHeight, 2160u);
  // At full scale the difference planes have half the samples each way, so their rectangle below
  // is the crop halved as well: 8 becomes 4 and 4080 becomes 2040.
  EXPECT_EQ(g.diffWidth, 2048u);
  EXPECT_EQ(g.diffHeight, 1080u);
  EXPECT_EQ(g.blocksAcross, 256u);
  EXPECT_EQ(g.blocksDown, 270u);
  EXPECT_EQ(g.halfScaledBlockWidth, 8u);
  EXPECT_EQ(g.scaledBlockRows, 8u);
  EXPECT_EQ((CropRect{g.rectX, g.rectY, g.rectWidth, g.rectHeight}), (CropRect{8, 8, 4080, 2144}));
  EXPECT_EQ((CropRect{g.diffRectX, g.diffRectY, g.diffRectWidth, g.diffRectHeight}),
            (CropRect{4, 4, 2040, 1072}));
}

TEST(DecodeGeometryTest, ScaledCropRectangles) {
  struct Case {
    uint32_t mode;
    uint32_t reduction;
    CropRect requested;
    int32_t requestedScale;
    CropRect expected;
    int32_t expectedScale;
  };
  const Case cases[] = {
      // Aligned down to half a block across and a block down.
      {0, 0, {21, 19, 1001, 501}, 1, {16, 16, 1000, 496}, 1},
      // At the origin but narrow: only x and y move.
      {0, 0, {0, 0, 64, 32}, 0, {8, 8, 64, 32}, 0},
      // Coding mode 2: half block 12, block 12 rows; 1920 % 12 = 0, 1080 % 12 = 0.
      {2, 0, {0, 0, 1920, 1080}, 0, {12, 12, 1896, 1056}, 0},
      // A reduced frame gives its rectangle in the reduced scale's pixels:
      // coding mode 3 at reduction 1 maps 16 x 8 to 24 x 6.
      {3, 1, {32, 16, 320, 160}, 0, {48, 12, 480, 120}, 1},
      // The scale is the reduction plus the request, at most eighth.
      {2, 2, {0, 0, 100, 100}, 3, {12, 12, 300, 300}, 3},
  };
  // The frame is 1920 x 1080 in each case, and the reduction goes into the header while the
  // requested scale is passed separately. In the last row 2 + 3 = 5 is capped at 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " x " << c.requested.x);
    const FrameHeader header = Header(c.mode, 1920, 1080, c.reduction);
    const ScaledCrop crop = GetScaledCropRect(header, c.requested, c.requestedScale);
    EXPECT_EQ(crop.rect, c.expected);
    EXPECT_EQ(crop.scaleIndex, c.expectedScale);
  }
}

TEST(DecodeGeometryTest, FramesNarrowerThanTheirMarginsGetAnEmptyCrop) {
  const FrameHeader header = Header(0, 16, 8);
  const ScaledCrop crop = GetScaledCropRect(header, {0, 0, 16, 8}, 0);
  // The height would be 8 - 2 x 8 = -8. It has to stop at zero, because a negative size would turn
  // into a huge one in the geometry's unsigned fields.
  EXPECT_EQ(crop.rect, (CropRect{8, 8, 0, 0}));
}

TEST(DecodeGeometryTest, PartialBlocksAreNotDecoded) {
  // 1000 = 62 x 16 + 8 and 500 = 62 x 8 + 4 in coding mode 0.
  const FrameHeader header = Header(0, 1000, 500);
  DecodeGeometry g;
  BuildDecodeGeometry(&g, 1, header, {8, 8, 960, 480});
  EXPECT_EQ(g.blocksAcross, 62u);
  EXPECT_EQ(g.blocksDown, 62u);
  EXPECT_EQ(g.planeWidth, 62u * 8);
  EXPECT_EQ(g.planeHeight, 62u * 4);
  // At half scale the difference planes are as large as the main plane. Their block is 8 x 4
  // samples here just as at full scale, while the main plane's block has shrunk from 16 x 8 to 8 x
  // 4.
  EXPECT_EQ(g.diffWidth, 62u * 8);
  EXPECT_EQ(g.diffHeight, 62u * 4);
}

TEST(DecodeGeometryTest, EighthScaleOfCodingMode1HasOneDifferenceSamplePerBlock) {
  const FrameHeader header = Header(1, 1024, 512);
  DecodeGeometry g;
  // Every offset must survive the division by eight: x 16 becomes 2 in the main plane and 1 in the
  // difference planes, whose samples each cover 16 pixels across, and y 8 becomes 1.
  BuildDecodeGeometry(&g, 3, header, {16, 8, 512, 256});
  EXPECT_EQ(g.scaledDiffBlockWidth, 1u);
  EXPECT_EQ(g.scaledDiffBlockHeight, 1u);
  EXPECT_EQ(g.diffWidth, g.blocksAcross);
  EXPECT_EQ(g.diffRectWidth, 512u / 16);
  EXPECT_EQ(g.diffRectX, 1u);
  EXPECT_EQ(g.rectX, 2u);
  EXPECT_EQ(g.rectY, 1u);
}

// A second, independent FNV-1a over the raw bytes. It starts at byte 4 to leave out the hash
// itself, so the hash must stay the first, four-byte member, and any byte after it counts, padding
// included.
uint32_t ReferenceFnv1a(const DecodeGeometry& g) {
  uint8_t bytes[sizeof(DecodeGeometry)];
  std::memcpy(bytes, &g, sizeof(bytes));
  uint32_t hash = 2166136261u;
  for (size_t i = 4; i < sizeof(bytes); ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

TEST(DecodeGeometryTest, HashCoversEveryFieldAfterIt) {
  const FrameHeader header = Header(2, 1920, 1080);
  DecodeGeometry a, b;
  BuildDecodeGeometry(&a, 1, header, {12, 12, 960, 540});
  // Only the height of the rectangle differs, 552 instead of 540, so the hashes differ only if the
  // rectangle's fields are covered.
  BuildDecodeGeometry(&b, 1, header, {12, 12, 960, 552});
  EXPECT_EQ(a.hash, ReferenceFnv1a(a));
  EXPECT_EQ(b.hash, ReferenceFnv1a(b));
  EXPECT_NE(a.hash, b.hash);
}

TEST(DecodeGeometryTest, HeadersWithoutGeometryGiveZeroes) {
  FrameHeader header = Header(0, 1920, 1080);
  // Written in after BuildValidated, so that the geometry code itself has to turn the mode down.
  header.codingMode = static_cast<CodingMode>(7);
  EXPECT_FALSE(IsDecodable(header, 0));
  DecodeGeometry g;
  BuildDecodeGeometry(&g, 0, header, {8, 8, 64, 64});
  EXPECT_EQ(g.planeWidth, 0u);
  EXPECT_EQ(g.hash, ReferenceFnv1a(g));
  const FrameBufferSizes sizes = GetFrameBufferSizes(header, kCpuPipelineJobFlags, 0, 0x72676261u, {8, 8, 64, 64});
  EXPECT_EQ(sizes.decodedBytes, 0u);
  EXPECT_EQ(sizes.processedBytes, 0u);

  header = Header(2, 1920, 1080);
  header.flags = static_cast<uint16_t>(header.flags & ~(3u << 3));  // block shape 0 under mode 2
  EXPECT_FALSE(IsDecodable(header, 0));
  // Scale indices run from 0 (full) to 3 (eighth). One step outside at either end is refused even
  // for a good header.
  EXPECT_FALSE(IsDecodable(Header(0, 1920, 1080), 4));
  EXPECT_FALSE(IsDecodable(Header(0, 1920, 1080), -1));
}

TEST(DecodeGeometryTest, FramePassNeeds) {
  struct Case {
    uint32_t mode;
    uint32_t deblockLevel;
    bool atScale[4];
  };
  // Mode 0 needs the pass only for deblocking, and only at full scale. Mode 1 needs it at full
  // scale without any deblocking, and modes 2 and 3 at half scale too.
  const Case cases[] = {
      {0, 0, {false, false, false, false}},
      {0, 2, {true, false, false, false}},
      {1, 0, {true, false, false, false}},
      {2, 0, {true, true, false, false}},
      {3, 1, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    const FrameHeader header = Header(c.mode, 1920, 1080, c.mode == 3 ? 1 : 0, c.deblockLevel);
    for (int32_t scale = 0; scale < 4; ++scale) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << " scale " << scale);
      EXPECT_EQ(NeedsFramePass(scale, header), c.atScale[scale]);
    }
  }
}

TEST(DecodeGeometryTest, BufferSizes) {
  const uint64_t page = platform::PageSize();
  // An exact multiple of the page stays as it is, and one byte more costs a whole page.
  auto rounded = [page](uint64_t bytes) { return (bytes + page - 1) / page * page; };
  const FrameHeader mode0 = Header(0, 4096, 2160);
  // The planes and a tail of two plane-0 rows plus 32 samples.
  const uint64_t planes = 2ull * (128 + 64) * 256 * 270;
  // With 4096-byte pages the planes fill exactly 6480 pages and this tail of 16448 bytes takes 4
  // pages and 64 bytes, so the buffer comes to 6485 pages. Without the tail the expected size
  // would be five pages short.
  const uint64_t tail = 2ull * (2 * 4096 + 32);
  FrameBufferSizes sizes = GetFrameBufferSizes(mode0, kCpuPipelineJobFlags, 0, 0x72676261u, {8, 8, 4080, 2144});
  EXPECT_EQ(sizes.decodedBytes, rounded(planes + tail));
  EXPECT_EQ(sizes.processedWidth, 4080u);
  EXPECT_EQ(sizes.processedHeight, 2144u);
  EXPECT_EQ(sizes.processedBytes, rounded(4ull * 4080 * 2144));

  // Half scale, 16-bit planar output: 6 bytes a pixel.
  sizes = GetFrameBufferSizes(mode0, kCpuPipelineJobFlags, 1, 0x3136706Cu, {8, 8, 4080, 2144});
  EXPECT_EQ(sizes.processedWidth, 2040u);
  EXPECT_EQ(sizes.processedHeight, 1072u);
  EXPECT_EQ(sizes.processedBytes, rounded(6ull * 2040 * 1072));
  // An unknown format has no output bytes.
  EXPECT_EQ(GetFrameBufferSizes(mode0, kCpuPipelineJobFlags, 0, 0x12345678u, {8, 8, 64, 64}).processedBytes, 0u);

  // Plug-in records with deblocking data: coding mode 3 at full scale would
  // need a reduction; mode 2 at full scale writes 432 samples a block.
  const FrameHeader mode2 = Header(2, 1920, 1080, 0, 1);
  // That is 80 x 90 = 7200 blocks. The 432 samples of each are 24 x 12 = 288 for the main plane
  // and 2 x 72 for the difference planes; the deblocking data adds one byte a block.
  const uint64_t blocks = (1920 / 24) * (1080 / 12);
  sizes = GetFrameBufferSizes(mode2, kPluginPipelineJobFlags, 0, 0x72676261u, {12, 12, 960, 540});
  EXPECT_EQ(sizes.decodedBytes, rounded(1 * blocks + 2 * 432 * blocks + 2 * (2 * 1920 + 32)));
  EXPECT_EQ(sizes.processedBytes, rounded(4ull * 960 * 540));  // the plug-in's output (bit 6)
}

// Bytes of one output pixel per format code (the planar formats count their
// three planes); a code outside the nine has none.
TEST(DecodeGeometryTest, OutputBytesPerPixelOfEveryFormat) {
  // The code 0x61626772 is the first one with its bytes reversed, so a lookup that ignored byte
  // order would fail here.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x72676261u, 4},  {0x62677261u, 4},  {0x3136696Cu, 6},  {0x3136616Cu, 8},  {0x31366C61u, 8},
      {0x3136706Cu, 6},  {0x66333273u, 12}, {0x66333270u, 12}, {0x66333261u, 16}, {0x61626772u, 0},
      {0u, 0}};
  for (const auto& [format, bytes] : cases) EXPECT_EQ(OutputBytesPerPixel(format), bytes) << std::hex << format;
}

TEST(DecodeGeometryTest, CoefficientLayoutCarvesWholeFrameAndBlocks) {
  const FrameHeader header = Header(0, 1920, 1080);
  const DecodeBufferLayout layout = GetDecodeBufferLayout(header, kCoefficientPipelineJobFlags, 0);
  EXPECT_EQ(layout.kind, DecodeLayoutKind::Coefficients);
  EXPECT_EQ(layout.plane0Samples, 1920u * 1080);
  // A block has 8 x 4 = 32 samples in each difference plane, and there are 120 x 135 blocks. The
  // order is main plane, A, B, tail, each starting where the one before ends: 0, 4147200, 5184000
  // and 6220800 bytes.
  EXPECT_EQ(layout.diffSamples, 32u * 120 * 135);
  EXPECT_EQ(layout.planeAOffset, 2u * 1920 * 1080);
  EXPECT_EQ(layout.planeBOffset, layout.planeAOffset + 2 * layout.diffSamples);
  EXPECT_FALSE(layout.hasDeblockData);
  EXPECT_EQ(layout.tailOffset, layout.planeBOffset + 2 * layout.diffSamples);
  EXPECT_EQ(layout.requiredBytes, layout.tailOffset + 2 * (2 * 1920 + 32));
}

}  // namespace
}  // namespace kestrix
