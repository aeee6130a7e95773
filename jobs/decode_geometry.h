#pragma once
// Frame geometry: how the resolution scale and the coding mode turn the
// header's blocks into plane sizes, crop rectangles and buffer sizes, and the
// DecodeGeometry record that keys the parameter pool.
//
// Every function accepts any header, also one a host handed in: a header
// whose block shape, coding mode or scale has no geometry gives zero sizes
// and an all-zero record (IsDecodable() tells them apart).
#include <cstddef>
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

struct CropRect {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
  bool operator==(const CropRect&) const = default;
};
static_assert(sizeof(CropRect) == 16);

struct DecodeGeometry {
  uint32_t hash;  // FNV-1a over the 88 bytes below
  int32_t scaleIndex;
  uint32_t codingMode;
  uint8_t blockHeight;  // H, W: the full-resolution plane-0 block
  uint8_t blockWidth;
  uint8_t diffBlockHeight;  // the full-resolution difference block
  uint8_t diffBlockWidth;
  uint8_t scaledBlockHeight;  // bh, bw
  uint8_t scaledBlockWidth;
  uint8_t scaledDiffBlockHeight;  // dh, dw
  uint8_t scaledDiffBlockWidth;
  uint32_t frameWidth;
  uint32_t frameHeight;
  uint32_t blocksAcross;
  uint32_t blocksDown;
  uint32_t halfScaledBlockWidth;
  uint32_t scaledBlockRows;
  uint32_t planeWidth;
  uint32_t planeHeight;
  uint32_t diffWidth;
  uint32_t diffHeight;
  uint32_t rectX;  // the crop at the decode scale
  uint32_t rectY;
  uint32_t rectWidth;
  uint32_t rectHeight;
  uint32_t diffRectX;  // the crop in difference-plane samples
  uint32_t diffRectY;
  uint32_t diffRectWidth;
  uint32_t diffRectHeight;
};

static_assert(sizeof(DecodeGeometry) == 92);
static_assert(offsetof(DecodeGeometry, hash) == 0);
static_assert(offsetof(DecodeGeometry, scaleIndex) == 4);
static_assert(offsetof(DecodeGeometry, codingMode) == 8);
static_assert(offsetof(DecodeGeometry, blockHeight) == 12);
static_assert(offsetof(DecodeGeometry, blockWidth) == 13);
static_assert(offsetof(DecodeGeometry, diffBlockHeight) == 14);
static_assert(offsetof(DecodeGeometry, diffBlockWidth) == 15);
static_assert(offsetof(DecodeGeometry, scaledBlockHeight) == 16);
static_assert(offsetof(DecodeGeometry, scaledBlockWidth) == 17);
static_assert(offsetof(DecodeGeometry, scaledDiffBlockHeight) == 18);
static_assert(offsetof(DecodeGeometry, scaledDiffBlockWidth) == 19);
static_assert(offsetof(DecodeGeometry, frameWidth) == 20);
static_assert(offsetof(DecodeGeometry, frameHeight) == 24);
static_assert(offsetof(DecodeGeometry, blocksAcross) == 28);
static_assert(offsetof(DecodeGeometry, blocksDown) == 32);
static_assert(offsetof(DecodeGeometry, halfScaledBlockWidth) == 36);
static_assert(offsetof(DecodeGeometry, scaledBlockRows) == 40);
static_assert(offsetof(DecodeGeometry, planeWidth) == 44);
static_assert(offsetof(DecodeGeometry, planeHeight) == 48);
static_assert(offsetof(DecodeGeometry, diffWidth) == 52);
static_assert(offsetof(DecodeGeometry, diffHeight) == 56);
static_assert(offsetof(DecodeGeometry, rectX) == 60);
static_assert(offsetof(DecodeGeometry, rectY) == 64);
static_assert(offsetof(DecodeGeometry, rectWidth) == 68);
static_assert(offsetof(DecodeGeometry, rectHeight) == 72);
static_assert(offsetof(DecodeGeometry, diffRectX) == 76);
static_assert(offsetof(DecodeGeometry, diffRectY) == 80);
static_assert(offsetof(DecodeGeometry, diffRectWidth) == 84);
static_assert(offsetof(DecodeGeometry, diffRectHeight) == 88);

// Supported-job-flag masks of the pipelines.
inline constexpr uint8_t kCpuPipelineJobFlags = 0x0F;
inline constexpr uint8_t kPluginPipelineJobFlags = 0x71;
inline constexpr uint8_t kCoefficientPipelineJobFlags = 0xF1;

// The block sizes of a frame's decode at one scale: the full-resolution
// plane-0 block W x H (W in frame-width units), the full-resolution
// difference block, their scaled sizes bw x bh and dw x dh, and the whole
// blocks of the frame (a partial block column or row is not decoded).
struct BlockSizes {
  uint32_t width;
  uint32_t height;
  uint32_t diffWidth;
  uint32_t diffHeight;
  uint32_t scaledWidth;
  uint32_t scaledHeight;
  uint32_t scaledDiffWidth;
  uint32_t scaledDiffHeight;
  uint32_t blocksAcross;
  uint32_t blocksDown;
};
// False (and *sizes untouched) when the header has no such geometry.
bool GetBlockSizes(const FrameHeader& header, int32_t scaleIndex, BlockSizes* sizes);

// Whether the header names a block shape, coding mode and scale the decoders
// have (a header that FrameHeader::Validate accepted always does).
bool IsDecodable(const FrameHeader& header, int32_t scaleIndex);

// The header's resolution reduction plus the requested scale, at most 3.
int32_t ClampScaleIndex(int32_t requestedScaleIndex, const FrameHeader& header);
// A rectangle given in the pixels of the header's resolution reduction,
// brought to full resolution.
CropRect RectToFullResolution(const CropRect& rect, const FrameHeader& header);

struct ScaledCrop {
  CropRect rect;
  int32_t scaleIndex;
};
// The crop rectangle and scale index a frame's decode uses: aligned to half a
// block across and a block down, kept clear of the frame's edges.
ScaledCrop GetScaledCropRect(const FrameHeader& header, const CropRect& requested,
                             int32_t requestedScaleIndex);

struct FrameBufferSizes {
  uint64_t decodedBytes;    // page-rounded; 0 without bit 0 in the mask
  uint64_t processedBytes;  // page-rounded; 0 without bit 3, 6 or 7
  uint32_t processedWidth;
  uint32_t processedHeight;
};
// The buffers a decode-and-process job needs for the pipeline's supported
// job flags. The decode size includes the tail every submission zeroes.
FrameBufferSizes GetFrameBufferSizes(const FrameHeader& header, uint8_t supportedJobFlags,
                                     int32_t scaleIndex, uint32_t resourceFormat,
                                     const CropRect& crop);

// Bytes per output pixel of a resource format (over all its planes); 0 for a
// value that is not one of the nine formats.
uint32_t OutputBytesPerPixel(uint32_t resourceFormat);

// Deblocking-data bits per block, k (0, 4, 8, 12, 16 or 24).
uint32_t DeblockBitsPerBlock(const FrameHeader& header);
// Whether the frame's decode at this scale is followed by a frame pass.
bool NeedsFramePass(int32_t scaleIndex, const FrameHeader& header);

void BuildDecodeGeometry(DecodeGeometry* geometry, int32_t scaleIndex, const FrameHeader& header,
                         const CropRect& crop);

}  // namespace kestrix
