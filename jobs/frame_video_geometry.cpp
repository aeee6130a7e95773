/*
 * Accepts a frame whose header size, either as it stands or scaled by the header's own resolution
 * reduction, matches the video up to block padding. Width and height must both match at the same
 * scale.
 */
#include "jobs/frame_video_geometry.h"

#include "jobs/decode_geometry.h"

namespace kestrix {
namespace {

bool PadsTo(uint64_t claimed, uint64_t video, uint64_t block) {
  // For video 1080 and block 16, claims from 1080 to 1088 pass.
  return claimed >= video && claimed <= (video + block - 1) / block * block;
}

}  // namespace

bool FrameHeaderFitsVideo(const FrameHeader& header, uint32_t videoWidth, uint32_t videoHeight) {
  BlockSizes full, reduced;
  const auto reduction = static_cast<int32_t>(header.ResolutionReduction());
  if (!GetBlockSizes(header, 0, &full) || !GetBlockSizes(header, reduction, &reduced)) return false;
  if (PadsTo(header.frameWidth, videoWidth, full.width) && PadsTo(header.frameHeight, videoHeight, full.height)) {
    return true;
  }
  // Multiplying in 64 bits before dividing avoids both overflow and early truncation.
  const uint64_t width = uint64_t{header.frameWidth} * reduced.scaledWidth / reduced.width;
  const uint64_t height = uint64_t{header.frameHeight} * reduced.scaledHeight / reduced.height;
  return PadsTo(width, videoWidth, reduced.scaledWidth) && PadsTo(height, videoHeight, reduced.scaledHeight);
}

}  // namespace kestrix
