#pragma once
// How a submission carves its decode buffer: plane 0, difference plane A,
// difference plane B, the deblocking data, then a zeroed tail that row
// kernels and wide loads may read into. Offsets and sizes in bytes.
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

enum class DecodeLayoutKind : uint8_t {
  Planes,        // pixels at the decode scale (job flag 1, or rows only)
  PluginRecords, // one record per block, for plug-in pipelines (neither 1 nor 0x80)
  Coefficients,  // dequantised coefficients at full resolution (0x80)
};

struct DecodeBufferLayout {
  DecodeLayoutKind kind;
  bool hasDeblockData;
  uint64_t plane0Samples;
  uint64_t diffSamples;  // per difference plane; 0 for plug-in records
  uint64_t planeAOffset;
  uint64_t planeBOffset;
  uint64_t deblockOffset;
  uint64_t deblockBytes;
  uint64_t tailOffset;  // end of the last carved region
  uint64_t tailBytes;
  uint64_t requiredBytes;  // tailOffset + tailBytes
};

DecodeLayoutKind DecodeLayoutKindOf(uint8_t jobFlags);

// Samples per block record in the plug-in layout, by coding mode and scale.
uint32_t PluginRecordSamples(uint32_t codingMode, uint32_t scaleIndex);

// The layout for a header that IsDecodable() at this scale; all zero otherwise.
DecodeBufferLayout GetDecodeBufferLayout(const FrameHeader& header, uint8_t jobFlags,
                                         int32_t scaleIndex);

}  // namespace kestrix
