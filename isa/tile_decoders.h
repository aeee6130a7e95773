#pragma once
// The tile-decoder families of the kernel tables, one template each over the
// lane set, the coding mode, the scale index (0 full to 3 eighth) and, for
// sample reconstruction, the deblocking variant d:
//
//   TileDecodeSamples       table C: plane 0 and the difference planes at
//                           the scale, then (where the scale has it) the
//                           tile's deblocking
//   TileDecodeCoefficients  table D: one dequantised coefficient record per
//                           macroblock (kCoefficientRecordValues)
//   TileDecodePlanar        table E, coding mode 0: coefficients in three
//                           planar buffers
//
// Only declarations live here; the members are instantiated explicitly in
// per-instruction-set files (tile_decode_mode<m>..._<lanes>.cpp), so the
// tables name them without compiling them.
#include <cstdint>

#include "isa/lane_sets.h"
#include "jobs/decode_job_state.h"
#include "jobs/tile_context.h"

namespace kestrix {

template <class Lanes, int kMode, int kScale, int kDeblock>
bool TileDecodeSamples(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream);

template <class Lanes, int kMode, int kScale>
bool TileDecodeCoefficients(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream);

template <class Lanes, int kScale>
bool TileDecodePlanar(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream);

// The block-edge smoothing of a reconstructed tile's plane 0 (groups by
// macroblock: A 16 x 8, B 24 x 12, C 24 x 6), d bytes of side information
// per macroblock choosing the weights (none: the fixed pair (4, 8)).
enum class DeblockGroup : int { A = 0, B = 1, C = 2 };

template <class Lanes, DeblockGroup kGroup, int kDeblock>
void DeblockTile(const TileContext* tile);

}  // namespace kestrix
