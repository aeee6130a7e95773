#pragma once
// What a tile task hands the tile decoder for one tile. The tile kernels of
// this library and of the AVX/AVX2 services libraries read it by offset, so
// its layout is fixed. The kernels' names for the same bytes are given in the
// comments where they differ.
#include <cstddef>
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

struct DecodeJobState;

struct TileContext {
  uint16_t* plane0;              // at the tile's first sample (or record)
  int16_t* planeA;               // null in the plug-in layout
  int16_t* planeB;               // null in the plug-in layout
  uint8_t* deblockData;          // sideInfo: at the tile's first block, or null
  const FrameHeader* header;
  uint64_t noiseState[2];        // the tile's xoroshiro128+ state
  uint32_t substreamOffset[4];   // extentOffset: from the start of the bitstream
  uint32_t substreamSize[4];     // extentSize: 0 past the frame's sub-stream count
  uint16_t tileX;                // originX, full-resolution pixels
  uint16_t tileY;                // originY
  uint16_t tileWidth;            // width
  uint16_t tileHeight;           // height
  uint16_t tileBlocksAcross;     // blocksPerRow
  uint16_t tileBlocksDown;       // blockRows
  uint32_t firstBlock;           // block index of the tile's first block
  uint8_t deblockBits;           // sideInfoBits, k
  uint8_t deblockBytes;          // sideInfoBytes per block
  uint16_t blocksAcross;         // frameBlocksPerRow
  uint16_t frameWidth;
  uint16_t diffPlaneWidth;       // chromaRowLength: difference block width x blocksAcross
  uint16_t plane0Stride;         // samples, at the decode scale
  uint16_t diffStride;           // chromaStride: samples, at the decode scale
  uint32_t bitstreamSize;        // bytes of the bitstream buffer; nothing past it is read
  uint16_t tileColumn;
  uint16_t tileRow;
  uint32_t reserved124;
};

static_assert(sizeof(TileContext) == 128);
static_assert(offsetof(TileContext, plane0) == 0);
static_assert(offsetof(TileContext, planeA) == 8);
static_assert(offsetof(TileContext, planeB) == 16);
static_assert(offsetof(TileContext, deblockData) == 24);
static_assert(offsetof(TileContext, header) == 32);
static_assert(offsetof(TileContext, noiseState) == 40);
static_assert(offsetof(TileContext, substreamOffset) == 56);
static_assert(offsetof(TileContext, substreamSize) == 72);
static_assert(offsetof(TileContext, tileX) == 88);
static_assert(offsetof(TileContext, tileY) == 90);
static_assert(offsetof(TileContext, tileWidth) == 92);
static_assert(offsetof(TileContext, tileHeight) == 94);
static_assert(offsetof(TileContext, tileBlocksAcross) == 96);
static_assert(offsetof(TileContext, tileBlocksDown) == 98);
static_assert(offsetof(TileContext, firstBlock) == 100);
static_assert(offsetof(TileContext, deblockBits) == 104);
static_assert(offsetof(TileContext, deblockBytes) == 105);
static_assert(offsetof(TileContext, blocksAcross) == 106);
static_assert(offsetof(TileContext, frameWidth) == 108);
static_assert(offsetof(TileContext, diffPlaneWidth) == 110);
static_assert(offsetof(TileContext, plane0Stride) == 112);
static_assert(offsetof(TileContext, diffStride) == 114);
static_assert(offsetof(TileContext, bitstreamSize) == 116);
static_assert(offsetof(TileContext, tileColumn) == 120);
static_assert(offsetof(TileContext, tileRow) == 122);
static_assert(offsetof(TileContext, reserved124) == 124);

// The context of tile (column, row) of a filled job state. The state must
// have passed the scheduler's checks (grid within 32 x 32, tile extents
// inside the bitstream).
void BuildTileContext(TileContext* context, uint32_t tileColumn, uint32_t tileRow,
                      const DecodeJobState* state);

}  // namespace kestrix
