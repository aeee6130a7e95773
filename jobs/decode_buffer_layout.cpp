/*
 * Divides one decode buffer into regions for a frame header, job flags and scale. The flags pick
 * the layout kind, the kind sets the sample counts, and the byte offsets follow as a running sum,
 * each region starting where the one before it ends.
 */
#include "jobs/decode_buffer_layout.h"

#include "isa/kernel_selection.h"
#include "jobs/decode_geometry.h"

namespace kestrix {

// Tested in order of precedence: 0x80 wins, so 0xF1 gives Coefficients; 0x0F gives Planes through
// 0x02; 0x71 gives PluginRecords.
DecodeLayoutKind DecodeLayoutKindOf(uint8_t jobFlags) {
  if (jobFlags & 0x80) return DecodeLayoutKind::Coefficients;
  if ((jobFlags & 0x02) || !(jobFlags & 0x01)) return DecodeLayoutKind::Planes;
  return DecodeLayoutKind::PluginRecords;
}

uint32_t PluginRecordSamples(uint32_t codingMode, uint32_t scaleIndex) {
  return codingMode < kCodingModes && scaleIndex < kScales ? CoefficientRecordValues(codingMode, scaleIndex) : 0;
}

DecodeBufferLayout GetDecodeBufferLayout(const FrameHeader& header, uint8_t jobFlags,
                                         int32_t scaleIndex) {
  DecodeBufferLayout layout{};
  BlockSizes s;
  if (!GetBlockSizes(header, scaleIndex, &s)) return layout;
  const uint64_t blocks = uint64_t{s.blocksAcross} * s.blocksDown;
  layout.kind = DecodeLayoutKindOf(jobFlags);
  uint64_t rowSamples = uint64_t{s.scaledWidth} * s.blocksAcross;
  switch (layout.kind) {
    case DecodeLayoutKind::Planes:
      layout.plane0Samples = uint64_t{s.scaledWidth} * s.scaledHeight * blocks;
      layout.diffSamples = uint64_t{s.scaledDiffWidth} * s.scaledDiffHeight * blocks;
      break;
    case DecodeLayoutKind::PluginRecords:
      layout.plane0Samples = uint64_t{PluginRecordSamples(header.codingMode, static_cast<uint32_t>(scaleIndex))} * blocks;
      break;
    case DecodeLayoutKind::Coefficients:
      layout.plane0Samples = uint64_t{header.frameWidth} * header.frameHeight;
      layout.diffSamples = uint64_t{s.diffWidth} * s.diffHeight * blocks;
      rowSamples = header.frameWidth;
      break;
  }
  // A sample takes two bytes, hence the doubling. With diffSamples 0, as for plug-in records,
  // planeAOffset, planeBOffset and deblockOffset coincide.
  layout.planeAOffset = 2 * layout.plane0Samples;
  layout.planeBOffset = layout.planeAOffset + 2 * layout.diffSamples;
  layout.deblockOffset = layout.planeBOffset + 2 * layout.diffSamples;
  layout.hasDeblockData = NeedsFramePass(scaleIndex, header);
  layout.deblockBytes = layout.hasDeblockData ? uint64_t{header.DeblockSubIndex()} * blocks : 0;
  layout.tailOffset = layout.deblockOffset + layout.deblockBytes;
  // Two rows of samples plus 32 more: 1920 samples a row give 2 * (3840 + 32) = 7744 bytes.
  layout.tailBytes = 2 * (2 * rowSamples + 32);
  layout.requiredBytes = layout.tailOffset + layout.tailBytes;
  return layout;
}

}  // namespace kestrix
