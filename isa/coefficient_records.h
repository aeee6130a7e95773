#pragma once
// Coding-mode-0 tiles decoded into coefficient records, one record per
// macroblock, records of a macroblock row `recordsPerRow` apart:
// - full, half and quarter scale: 192 values, Y0's 64 coefficients, Y1's 64,
//   A's 32 and B's 32, each array noise-filled and then overwritten by the
//   decoded coefficients;
// - eighth scale: 12 values, Y0 and Y1 position 0, then positions 0, 4, 12,
//   20 and 28 of A and of B.
// Side information is stored when tile.sideInfo is set. Returns false when
// the tile's bits overran its budget. One build per instruction set; both
// give the same records.
#include <cstdint>

#include "isa/coefficient_decode.h"
#include "isa/lane_sets.h"

namespace kestrix {

inline constexpr uint32_t kMode0RecordValues = 192;
inline constexpr uint32_t kMode0EighthRecordValues = 12;

#define KX_DECLARE_MODE0_TILE_RECORDS                                                                        \
  bool DecodeMode0TileRecords(const Mode0TileInput& tile, const Mode0Dequant& dequant, uint64_t noiseState[2], \
                              const int16_t* noiseAmplitude, int16_t* records, uint32_t recordsPerRow,       \
                              bool eighth);
KX_DECLARE_FOR_EACH_LANE_SET(KX_DECLARE_MODE0_TILE_RECORDS)
#undef KX_DECLARE_MODE0_TILE_RECORDS

}  // namespace kestrix
