// Coefficient records over the scalar reference noise fill.
#include "isa/coefficient_records_impl.h"
#include "isa/lane_scalar.h"

namespace kestrix::scalar {

bool DecodeMode0TileRecords(const Mode0TileInput& tile, const Mode0Dequant& dequant, uint64_t noiseState[2],
                            const int16_t* noiseAmplitude, int16_t* records, uint32_t recordsPerRow, bool eighth) {
  return DecodeMode0TileRecordsFor<Lanes>(tile, dequant, noiseState, noiseAmplitude, records, recordsPerRow, eighth);
}

}  // namespace kestrix::scalar
