#pragma once
// What every tile decoder takes from its tile context and job state: the
// readable extent of the bitstream, the dequantisation factors and the noise
// amplitudes.
#include <algorithm>
#include <cstdint>

#include "isa/bit_reader.h"
#include "jobs/decode_job_state.h"
#include "jobs/tile_context.h"

namespace kestrix {

// Bytes from the frame's first byte that a reader may load: the bitstream and
// its read-ahead margin, never past the buffer the scheduler measured.
inline uint64_t ReadableBytes(const TileContext& tile) {
  return std::min<uint64_t>(uint64_t{tile.header->bitstreamSize} + kBitstreamReadAhead, tile.bitstreamSize);
}

inline const uint32_t* LumaFactors(const DecodeJobState& job) {
  return reinterpret_cast<const uint32_t*>(job.dequant.lumaFixed);
}
inline const uint32_t* ChromaFactors(const DecodeJobState& job) {
  return reinterpret_cast<const uint32_t*>(job.dequant.chromaFixed);
}
inline const int16_t* NoiseAmplitudeRows(const DecodeJobState& job) { return &job.noiseFill[0][0]; }

}  // namespace kestrix
