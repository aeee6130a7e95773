/*
 * Turns a frame header, a requested scale and a crop into the block sizes, rectangles, buffer
 * sizes and hashed record that a decode uses. GetBlockSizes is the gate for the rest: a header it
 * refuses yields zero sizes or an unscaled rectangle, not an error. Crops are aligned at full
 * resolution, then brought down to the decode scale for the buffer sizes and the record.
 */
#include "jobs/decode_geometry.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "isa/kernel_selection.h"
#include "isa/output/output_formats.h"
#include "jobs/decode_buffer_layout.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

uint32_t SaturateToU32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// v x numerator / denominator in 64 bits, saturated to 32.
uint32_t Scale(uint32_t value, uint32_t numerator, uint32_t denominator) {
  // The 64-bit product of two 32-bit factors cannot overflow, and the division truncates: 101 * 8
  // / 16 gives 50. The denominator must not be zero.
  return SaturateToU32(uint64_t{value} * numerator / denominator);
}

uint32_t Fnv1a(const uint8_t* bytes, size_t count) {
  uint32_t hash = 0x811C9DC5u;
  for (size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

bool GetBlockSizes(const FrameHeader& header, int32_t scaleIndex, BlockSizes* sizes) {
  const uint32_t mode = header.codingMode;
  const uint32_t shape = header.BlockShape();
  // Refusing here keeps out-of-range modes and scales away from the ScaledBlocks lookup and leaves
  // *sizes unwritten.
  if (mode > 3 || shape > 2 || scaleIndex < 0 || scaleIndex > 3) return false;
  // Coding mode 0 uses block shape 0; modes 1-3 are shapes 0-2.
  if (shape != (mode == 0 ? 0u : mode - 1)) return false;
  const BlockSizePair& luma = *FrameHeader::GetLumaBlockDims(header);
  const BlockSizePair& chroma = *FrameHeader::GetChromaBlockDims(header);
  const ScaledBlockEntry& scaled = ScaledBlocks(mode, static_cast<uint32_t>(scaleIndex));
  *sizes = BlockSizes{
      .width = static_cast<uint32_t>(luma.width),
      .height = static_cast<uint32_t>(luma.rows),
      .diffWidth = static_cast<uint32_t>(chroma.width),
      .diffHeight = static_cast<uint32_t>(chroma.rows),
      .scaledWidth = static_cast<uint32_t>(scaled.lumaWidth),
      .scaledHeight = static_cast<uint32_t>(scaled.lumaRows),
      .scaledDiffWidth = static_cast<uint32_t>(scaled.chromaColumns),
      .scaledDiffHeight = static_cast<uint32_t>(scaled.chromaRows),
      .blocksAcross = header.frameWidth / static_cast<uint32_t>(luma.width),
      .blocksDown = header.frameHeight / static_cast<uint32_t>(luma.rows),
  };
  return true;
}

bool IsDecodable(const FrameHeader& header, int32_t scaleIndex) {
  BlockSizes sizes;
  return GetBlockSizes(header, scaleIndex, &sizes);
}

// Summed in 64 bits so that an extreme request cannot overflow. A reduction of 1 and a request of
// 3 give 4, clamped to 3; a negative sum becomes 0.
int32_t ClampScaleIndex(int32_t requestedScaleIndex, const FrameHeader& header) {
  const int64_t scale = int64_t{header.ResolutionReduction()} + requestedScaleIndex;
  return static_cast<int32_t>(std::clamp<int64_t>(scale, 0, 3));
}

// A reduction of 0, or one without block sizes, returns the rectangle as given. For a 16-wide
// block scaled to 8, x = 100 becomes 200.
CropRect RectToFullResolution(const CropRect& rect, const FrameHeader& header) {
  const int32_t reduction = static_cast<int32_t>(header.ResolutionReduction());
  BlockSizes sizes;
  if (reduction == 0 || !GetBlockSizes(header, reduction, &sizes)) return rect;
  return CropRect{Scale(rect.x, sizes.width, sizes.scaledWidth),
                  Scale(rect.y, sizes.height, sizes.scaledHeight),
                  Scale(rect.width, sizes.width, sizes.scaledWidth),
                  Scale(rect.height, sizes.height, sizes.scaledHeight)};
}

ScaledCrop GetScaledCropRect(const FrameHeader& header, const CropRect& requested,
                             int32_t requestedScaleIndex) {
  ScaledCrop result{RectToFullResolution(requested, header),
                    ClampScaleIndex(requestedScaleIndex, header)};
  BlockSizes sizes;
  if (!GetBlockSizes(header, result.scaleIndex, &sizes)) return result;
  CropRect& r = result.rect;
  const uint32_t hw = sizes.width / 2;
  const uint32_t h = sizes.height;
  // Position and size both round down, so this step never enlarges the rectangle: with hw = 8, x =
  // 21 and width = 45 become 16 and 40.
  r.x = r.x / hw * hw;
  r.width = r.width / hw * hw;
  r.y = r.y / h * h;
  r.height = r.height / h * h;
  // A rectangle at the origin keeps half a block clear on the left and right
  // and a block row at the top and bottom. The limits are signed: a frame
  // narrower than the margins leaves an empty rectangle.
  if (r.x < hw) {
    r.x = hw;
    // For a 1920-wide frame and hw = 8, limit is 1912, where the right margin begins; a full-width
    // request shrinks to 1904 and spans 8 to 1912.
    const int64_t limit = int64_t{header.frameWidth} - header.frameWidth % hw - hw;
    if (int64_t{r.width} + hw >= limit) r.width = static_cast<uint32_t>(std::max<int64_t>(limit - hw, 0));
  }
  if (r.y < h) {
    r.y = h;
    // The vertical margin is a whole block. For 1080 rows and h = 16, the 8 leftover rows are
    // dropped, limit is 1056, and an aligned height of 1072 becomes 1040.
    const int64_t limit = int64_t{header.frameHeight} - header.frameHeight % h - h;
    if (int64_t{r.height} + h >= limit) r.height = static_cast<uint32_t>(std::max<int64_t>(limit - h, 0));
  }
  return result;
}

uint32_t OutputBytesPerPixel(uint32_t resourceFormat) {
  const int column = ResourceFormatColumn(resourceFormat);
  if (column < 0) return 0;
  // A planar format stores its three components in three planes.
  const int components = IsPlanarColumn(column) ? 3 : ComponentsPerPixel(column);
  return static_cast<uint32_t>(OutputElementBytes(column) * static_cast<size_t>(components));
}

FrameBufferSizes GetFrameBufferSizes(const FrameHeader& header, uint8_t supportedJobFlags,
                                     int32_t scaleIndex, uint32_t resourceFormat,
                                     const CropRect& crop) {
  FrameBufferSizes result{};
  BlockSizes sizes;
  if (!GetBlockSizes(header, scaleIndex, &sizes)) return result;
  if (supportedJobFlags & 0x01) {
    // The whole supported mask selects the layout, not the flags of a single job; 0x0F, for
    // example, sizes the buffer for Planes.
    const DecodeBufferLayout layout = GetDecodeBufferLayout(header, supportedJobFlags, scaleIndex);
    result.decodedBytes = platform::RoundUpToPage(layout.requiredBytes);
  }
  if (supportedJobFlags & 0xC8) {
    // The crop is in full-resolution pixels, so it shrinks by the block ratio: width 1904 with
    // 16-wide blocks scaled to 8 gives 952.
    result.processedWidth = Scale(crop.width, sizes.scaledWidth, sizes.width);
    result.processedHeight = Scale(crop.height, sizes.scaledHeight, sizes.height);
    const uint64_t bytes =
        uint64_t{OutputBytesPerPixel(resourceFormat)} * result.processedWidth * result.processedHeight;
    result.processedBytes = platform::RoundUpToPage(bytes);
  }
  return result;
}

uint32_t DeblockBitsPerBlock(const FrameHeader& header) { return header.SideInfoBits(); }

// Scale 0 needs the pass unless the header-matrices mode carries no side-information bits; scale 1
// needs it just for block shapes 1 and 2, and higher scales do not. GetDecodeBufferLayout reserves
// deblocking data by this same answer.
bool NeedsFramePass(int32_t scaleIndex, const FrameHeader& header) {
  const uint32_t mode = header.codingMode;
  if (mode == kCodingModeHeaderMatrices && DeblockBitsPerBlock(header) == 0) return false;
  if (scaleIndex == 0) return true;
  return scaleIndex == 1 && (mode == kCodingModeBlockShape1 || mode == kCodingModeBlockShape2);
}

void BuildDecodeGeometry(DecodeGeometry* geometry, int32_t scaleIndex, const FrameHeader& header,
                         const CropRect& crop) {
  // Cleared first because the hash reads every byte after the first four, so a field left unset
  // would give equal geometries different hashes.
  std::memset(geometry, 0, sizeof(*geometry));
  BlockSizes s;
  if (GetBlockSizes(header, scaleIndex, &s)) {
    DecodeGeometry& g = *geometry;
    g.scaleIndex = scaleIndex;
    g.codingMode = header.codingMode;
    g.blockHeight = static_cast<uint8_t>(s.height);
    g.blockWidth = static_cast<uint8_t>(s.width);
    g.diffBlockHeight = static_cast<uint8_t>(s.diffHeight);
    g.diffBlockWidth = static_cast<uint8_t>(s.diffWidth);
    g.scaledBlockHeight = static_cast<uint8_t>(s.scaledHeight);
    g.scaledBlockWidth = static_cast<uint8_t>(s.scaledWidth);
    g.scaledDiffBlockHeight = static_cast<uint8_t>(s.scaledDiffHeight);
    g.scaledDiffBlockWidth = static_cast<uint8_t>(s.scaledDiffWidth);
    g.frameWidth = header.frameWidth;
    g.frameHeight = header.frameHeight;
    g.blocksAcross = s.blocksAcross;
    g.blocksDown = s.blocksDown;
    g.halfScaledBlockWidth = s.scaledWidth / 2;
    g.scaledBlockRows = s.scaledHeight;
    // Planes cover whole blocks only: 1080 rows of 16-row blocks make 67 blocks, and at 8 scaled
    // rows each the planeHeight is 536.
    g.planeWidth = s.scaledWidth * s.blocksAcross;
    g.planeHeight = s.scaledHeight * s.blocksDown;
    g.diffWidth = s.scaledDiffWidth * s.blocksAcross;
    g.diffHeight = s.scaledDiffHeight * s.blocksDown;
    g.rectX = Scale(crop.x, s.scaledWidth, s.width);
    g.rectY = Scale(crop.y, s.scaledHeight, s.height);
    g.rectWidth = Scale(crop.width, s.scaledWidth, s.width);
    g.rectHeight = Scale(crop.height, s.scaledHeight, s.height);
    // The denominator is the plane-0 block, since one difference block covers the same frame area
    // as one plane-0 block.
    g.diffRectX = Scale(crop.x, s.scaledDiffWidth, s.width);
    g.diffRectY = Scale(crop.y, s.scaledDiffHeight, s.height);
    g.diffRectWidth = Scale(crop.width, s.scaledDiffWidth, s.width);
    g.diffRectHeight = Scale(crop.height, s.scaledDiffHeight, s.height);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(geometry);
  // The hash skips its own four bytes. It is also set when the header has no geometry and the
  // other 88 bytes are zero.
  geometry->hash = Fnv1a(bytes + sizeof(uint32_t), sizeof(DecodeGeometry) - sizeof(uint32_t));
}

}  // namespace kestrix
