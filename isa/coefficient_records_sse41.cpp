// Coefficient records over the vector builds' noise fill.
#include "isa/coefficient_records_impl.h"
#include "isa/build_lanes.h"

namespace kestrix::KX_LANE_NAMESPACE {

bool DecodeMode0TileRecords(const Mode0TileInput& tile, const Mode0Dequant& dequant, uint64_t noiseState[2],
                            const int16_t* noiseAmplitude, int16_t* records, uint32_t recordsPerRow, bool eighth) {
  return DecodeMode0TileRecordsFor<Lanes>(tile, dequant, noiseState, noiseAmplitude, records, recordsPerRow, eighth);
}

}  // namespace kestrix::KX_LANE_NAMESPACE
