/*
 * Decides whether a frame state still agrees with its own header and with a job's buffers. The
 * header is checked first and alone, since the size computation and tile loops that follow take
 * their counts and offsets from it. Both functions only read, and return false at the first
 * mismatch, so later tests can rely on earlier ones.
 */
#include "jobs/manual_state_check.h"

#include "jobs/decode_geometry.h"
#include "jobs/decode_process_job.h"

namespace kestrix {

bool NativeFrameHeaderIsWellFormed(const FrameHeader& h) {
  if (h.magic != kFrameHeaderMagic || h.version != 4) return false;
  const uint32_t mode = h.codingMode;
  const uint32_t shape = h.BlockShape();
  const uint32_t reduction = h.ResolutionReduction();
  if (mode > kCodingModeBlockShape2) return false;
  if (mode == kCodingModeHeaderMatrices ? (shape != 0 || reduction != 0) : shape != mode - 1) return false;
  if (mode == kCodingModeBlockShape2 && reduction == 0) return false;
  // Outside the header-matrices mode, each step of reduction takes away one substream: a reduction
  // of 1 requires a count of 3.
  const uint32_t substreams = mode == kCodingModeHeaderMatrices ? 1 : 4 - reduction;
  if (h.substreamCount != substreams) return false;
  if (h.DeblockSubIndex() > 2) return false;
  if (h.tileColumns == 0 || h.tileColumns > kMaxTileColumns) return false;
  if (h.tileRows == 0 || h.tileRows > kMaxTileRows) return false;
  const uint32_t offsetCount = h.TileOffsetCount();
  if (offsetCount > kMaxTileOffsets) return false;
  if (h.bitstreamSize < kFrameHeaderSize) return false;
  // The rows above the last must fit the frame: 3 rows of height 256 need a frame height of at
  // least 512. The zero-row test above keeps the subtraction from wrapping.
  if (uint32_t{h.tileRows - 1u} * h.tileHeight > h.frameHeight) return false;
  uint32_t widths = 0;
  for (uint32_t c = 0; c < h.tileColumns; ++c) widths += h.tileColumnWidths[c];
  if (widths != h.frameWidth) return false;
  if (h.tileOffsets[0] != kFirstTileOffset) return false;
  uint32_t previous = kFirstTileOffset;
  for (uint32_t i = 0; i < offsetCount; ++i) {
    const uint32_t offset = h.tileOffsets[i];
    // Offsets may repeat but not fall: after 800, both 800 and 808 pass, while 804 is no multiple
    // of 8 and 792 goes back.
    if (offset % 8 != 0 || offset < previous || offset > h.bitstreamSize) return false;
    previous = offset;
  }
  return true;
}

bool ManualStateMatchesBuffers(const FrameState& state, uint8_t jobFlags, const JobBufferSet& buffers) {
  const FrameHeader& header = state.header;
  if (!NativeFrameHeaderIsWellFormed(header)) return false;
  if (state.scaleIndex > 3 || !IsDecodable(header, static_cast<int32_t>(state.scaleIndex))) return false;

  const CropRect crop{state.cropRect[0], state.cropRect[1], state.cropRect[2], state.cropRect[3]};
  const FrameBufferSizes sizes = GetFrameBufferSizes(header, state.allowedJobFlags,
                                                     static_cast<int32_t>(state.scaleIndex),
                                                     state.resourceFormat, crop);
  if (sizes.decodedBytes != state.decodedSizeBytes || sizes.processedBytes != state.processedSizeBytes ||
      sizes.processedWidth != state.processedWidth || sizes.processedHeight != state.processedHeight)
    return false;

  if (jobFlags & JobFlagGroup::kCpuDecode) {
    const uint64_t available = buffers.bitstream.sizeBytes;
    if (state.bitstreamSizeBytes != available || header.bitstreamSize > available) return false;
    for (uint32_t p = 0; p < header.substreamCount; ++p) {
      for (uint32_t c = 0; c < header.tileColumns; ++c) {
        for (uint32_t r = 0; r < header.tileRows; ++r) {
          uint32_t offset = 0, size = 0;
          FrameHeader::GetTileExtent(header, &offset, &size, p, c, r);
          // Added in 64 bits: in 32, an offset of 4294967288 plus a size of 16 would wrap to 8 and
          // pass.
          if (uint64_t{offset} + size > available) return false;
        }
      }
    }
  }

  const bool lutWanted = (jobFlags & JobFlagGroup::kProduceImage) && static_cast<int32_t>(state.post3DLutSize) > 0;
  if (lutWanted) {
    const uint64_t n = state.post3DLutSize;
    // At 12 bytes per lattice point, an edge of 33 needs 33 * 33 * 33 * 12 = 431244 bytes; a
    // larger buffer also passes.
    if (uint64_t{state.post3DLutSizeBytes} < n * n * n * 12) return false;
  }
  return true;
}

}  // namespace kestrix
