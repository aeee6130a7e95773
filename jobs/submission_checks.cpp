#include "jobs/submission_checks.h"

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_limits.h"
#include "jobs/decode_scheduler.h"
#include "jobs/job_buffers.h"

namespace kestrix {
namespace {

// The header's own structure, in 32-bit arithmetic: what the state's
// 32-entry tile arrays, the offset table and the tile loops rely on.
bool CheckHeader(const FrameHeader& h) {
  if (h.tileColumns < 1 || h.tileColumns > kMaxTileColumns) return false;
  if (h.tileRows < 1 || h.tileRows > kMaxTileRows) return false;
  if (h.codingMode > kCodingModeBlockShape2) return false;
  if (h.substreamCount < 1 || h.substreamCount > h.SubstreamSlots()) return false;
  if (h.TileOffsetCount() > kMaxTileOffsets) return false;
  if (h.DeblockSubIndex() > 2) return false;
  if (uint32_t{h.tileRows - 1u} * h.tileHeight > h.frameHeight) return false;
  uint32_t width = 0;
  for (uint32_t c = 0; c < h.tileColumns; ++c) width += h.tileColumnWidths[c];
  return width == h.frameWidth;
}

// Every tile of the grid holds at least one whole block.
bool CheckWholeBlocks(const FrameHeader& h, const BlockSizes& blocks) {
  for (uint32_t c = 0; c < h.tileColumns; ++c) {
    if (h.tileColumnWidths[c] < blocks.width) return false;
  }
  for (uint32_t r = 0; r < h.tileRows; ++r) {
    if (h.TileRowHeight(r) < blocks.height) return false;
  }
  return true;
}

// Each sub-stream extent ends where the next begins and the last at the
// header's bitstream size, which the bitstream buffer must hold.
bool CheckBitstream(const FrameHeader& h, const JobBuffer& bitstream) {
  if (!bitstream.pointer || h.bitstreamSize < kFrameHeaderSize || bitstream.sizeBytes < h.bitstreamSize) {
    return false;
  }
  uint32_t previous = kFirstTileOffset;
  for (uint32_t i = 0; i < h.TileOffsetCount(); ++i) {
    if (h.tileOffsets[i] < previous || h.tileOffsets[i] > h.bitstreamSize) return false;
    previous = h.tileOffsets[i];
  }
  return true;
}

// Inside the frame without touching an edge, aligned as the scaled crop is
// aligned; in 64 bits, so no sum wraps.
bool CheckCrop(const FrameHeader& h, const BlockSizes& blocks, const uint32_t* crop) {
  const uint64_t x = crop[0], y = crop[1], width = crop[2], height = crop[3];
  if (x == 0 || y == 0 || x + width >= h.frameWidth || y + height >= h.frameHeight) return false;
  const uint32_t halfBlock = blocks.width / 2;
  return x % halfBlock == 0 && width % halfBlock == 0 && y % blocks.height == 0 && height % blocks.height == 0;
}

bool CheckRowConversion(const ColourSetup* setup, const DecodeJobDescriptor& d, const SubmissionPlan& plan) {
  if (!setup || plan.layout.kind != DecodeLayoutKind::Planes) return false;
  // Without a difference-plane sample across or down the record's divisors
  // would divide by zero.
  if (plan.geometry.diffRectWidth == 0 || plan.geometry.diffRectHeight == 0) return false;
  const uint32_t bytesPerPixel = OutputBytesPerPixel(d.resourceFormat);
  const JobBuffer& output = d.buffers.processedCpu;
  if (bytesPerPixel == 0 || !output.pointer) return false;
  if (output.sizeBytes < uint64_t{bytesPerPixel} * plan.geometry.rectWidth * plan.geometry.rectHeight) return false;
  // The table-A kernels convert whole 16-pixel blocks and read around them:
  // a crop narrower than 16 pixels at the decode scale, or one reaching the
  // partial block column or row that is never decoded, has no kernel.
  if (plan.geometry.codingMode == 0) {
    const uint32_t rect[4] = {plan.geometry.rectX, plan.geometry.rectY, plan.geometry.rectWidth,
                              plan.geometry.rectHeight};
    if (!RowKernelAAccepts(rect, plan.geometry.planeWidth, plan.geometry.planeHeight, plan.scaleIndex != 0)) {
      return false;
    }
  } else if (!RowKernelBAccepts(plan.geometry)) {
    // The table-B kernels convert pairs of rows in 8-pixel blocks and need
    // their read windows inside the planes.
    return false;
  }
  // A 3D LUT exactly when a size is given; the kernels read the next lattice
  // entry on each axis, so N = 1 has none to read.
  const JobBuffer& lut = d.buffers.post3DLutCpu;
  const uint64_t n = d.lut3dSize;
  if ((lut.pointer != nullptr) != (n != 0)) return false;
  if (n == 1 || n > 255) return false;
  return lut.sizeBytes >= n * n * n * 12;
}

}  // namespace

bool CheckSubmission(uint8_t jobFlags, const ColourSetup* setup, const DecodeJobDescriptor* descriptor,
                     const SimdServices* services, SubmissionPlan* plan) {
  if (!descriptor || !(jobFlags & DecodeJobFlag::kCpuParts) || !services) return false;
  if (!descriptor->frameHeader || !descriptor->cropRect) return false;
  const FrameHeader& header = *descriptor->frameHeader;
  if (!CheckHeader(header)) return false;

  // A scale below the header's reduction needs partitions the frame lacks.
  if (descriptor->scaleIndex > 3 || descriptor->scaleIndex < header.ResolutionReduction()) return false;
  plan->scaleIndex = static_cast<int32_t>(descriptor->scaleIndex);
  if (!GetBlockSizes(header, plan->scaleIndex, &plan->blocks)) return false;
  if (!CheckWholeBlocks(header, plan->blocks)) return false;
  if ((jobFlags & DecodeJobFlag::kDecodeTiles) && !CheckBitstream(header, descriptor->buffers.bitstream)) return false;
  if (!CheckCrop(header, plan->blocks, descriptor->cropRect)) return false;

  plan->layout = GetDecodeBufferLayout(header, jobFlags, plan->scaleIndex);
  // The working bits need the decode buffer; a given one is carved and its
  // tail zeroed whatever the flags, so it must hold the layout.
  const JobBuffer& decoded = descriptor->buffers.decodedCpu;
  const bool needsDecoded =
      jobFlags & (DecodeJobFlag::kDecodeTiles | DecodeJobFlag::kFramePass | DecodeJobFlag::kConvertRows);
  if (needsDecoded && !decoded.pointer) return false;
  if (decoded.pointer && decoded.sizeBytes < plan->layout.requiredBytes) return false;
  const uint32_t* crop = descriptor->cropRect;
  BuildDecodeGeometry(&plan->geometry, plan->scaleIndex, header, CropRect{crop[0], crop[1], crop[2], crop[3]});
  if ((jobFlags & DecodeJobFlag::kConvertRows) && !CheckRowConversion(setup, *descriptor, *plan)) return false;
  plan->framePass = (jobFlags & DecodeJobFlag::kFramePass) && descriptor->framePassEnabled &&
                    NeedsFramePass(plan->scaleIndex, header) && plan->layout.kind == DecodeLayoutKind::Planes;
  return true;
}

}  // namespace kestrix
