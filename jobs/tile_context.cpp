/*
 * Turns a tile's grid position into the pointers, extents and noise state its decoder reads. The
 * tile's origin is first converted to block coordinates, and the plane offsets follow from those
 * by the rule of the layout the job flags select. The context is zeroed up front, so whatever a
 * branch or loop leaves unset reads as null or 0.
 */
#include "jobs/tile_context.h"

#include <cstring>

#include "jobs/decode_buffer_layout.h"
#include "jobs/decode_geometry.h"
#include "jobs/decode_job_state.h"

namespace kestrix {

void BuildTileContext(TileContext* context, uint32_t tileColumn, uint32_t tileRow,
                      const DecodeJobState* state) {
  std::memset(context, 0, sizeof(*context));
  const FrameHeader& header = *state->header;
  BlockSizes s;
  // On failure the caller gets an all-zero context, its header null, and no other sign.
  if (!GetBlockSizes(header, static_cast<int32_t>(state->scaleIndex), &s)) return;

  const uint32_t x = state->tileColumnX[tileColumn];
  const uint32_t y = state->tileRowY[tileRow];
  const uint32_t width = state->tileColumnWidths[tileColumn];
  const uint32_t height = state->tileRowHeights[tileRow];
  const uint32_t bx0 = x / s.width;
  const uint32_t by0 = y / s.height;
  const uint32_t firstBlock = s.blocksAcross * by0 + bx0;

  switch (DecodeLayoutKindOf(state->jobFlags)) {
    case DecodeLayoutKind::Coefficients: {
      const size_t diffBlock = size_t{s.diffWidth} * s.diffHeight;
      // Samples are stored block after block. With frameWidth 4096, 16 x 8 blocks, by0 2 and bx0
      // 3, the offset is (8192 + 48) * 8 = 65920 samples.
      context->plane0 = state->plane0 + (size_t{header.frameWidth} * by0 + size_t{s.width} * bx0) * s.height;
      context->planeA = state->planeA + firstBlock * diffBlock;
      context->planeB = state->planeB + firstBlock * diffBlock;
      break;
    }
    case DecodeLayoutKind::Planes: {
      // Rows run across the whole plane here, so one block down skips the block's scaled height
      // times the plane's stride.
      const size_t diffOffset = size_t{by0} * s.scaledDiffHeight * state->diffWidth + size_t{bx0} * s.scaledDiffWidth;
      context->plane0 = state->plane0 + size_t{by0} * s.scaledHeight * state->plane0Width + size_t{bx0} * s.scaledWidth;
      context->planeA = state->planeA + diffOffset;
      context->planeB = state->planeB + diffOffset;
      break;
    }
    case DecodeLayoutKind::PluginRecords:
      context->plane0 =
          state->plane0 + size_t{firstBlock} * PluginRecordSamples(header.codingMode, state->scaleIndex);
      break;
  }

  const uint32_t deblockBytes = header.DeblockSubIndex();
  if (state->deblockData) context->deblockData = state->deblockData + size_t{firstBlock} * deblockBytes;
  context->header = &header;
  const uint64_t tileId = tileColumn * 32u + tileRow;
  context->noiseState[0] = state->noiseSeed[0];
  // A grid within 32 x 32 keeps tileId below 1024, so it differs for each tile and the
  // multiplication copies it into all four 16-bit lanes without a carry: column 2, row 5 gives 69,
  // spread as 0x0045004500450045.
  context->noiseState[1] = state->noiseSeed[1] ^ (tileId * 0x0001000100010001ull);
  for (uint32_t p = 0; p < state->substreamCount && p < 4; ++p) {
    FrameHeader::GetTileExtent(header, &context->substreamOffset[p], &context->substreamSize[p], p,
                               tileColumn, tileRow);
  }
  context->tileX = static_cast<uint16_t>(x);
  context->tileY = static_cast<uint16_t>(y);
  context->tileWidth = static_cast<uint16_t>(width);
  context->tileHeight = static_cast<uint16_t>(height);
  context->tileBlocksAcross = static_cast<uint16_t>(width / s.width);
  context->tileBlocksDown = static_cast<uint16_t>(height / s.height);
  context->firstBlock = firstBlock;
  context->deblockBits = static_cast<uint8_t>(header.SideInfoBits());
  context->deblockBytes = static_cast<uint8_t>(deblockBytes);
  context->blocksAcross = static_cast<uint16_t>(s.blocksAcross);
  context->frameWidth = header.frameWidth;
  context->diffPlaneWidth = static_cast<uint16_t>(s.diffWidth * s.blocksAcross);
  context->plane0Stride = state->plane0Width;
  context->diffStride = state->diffWidth;
  context->bitstreamSize = state->bitstreamSize;
  context->tileColumn = static_cast<uint16_t>(tileColumn);
  context->tileRow = static_cast<uint16_t>(tileRow);
}

}  // namespace kestrix
