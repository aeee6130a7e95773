// Coefficient records over the SSE 4.1 noise fill.
#include "isa/coefficient_records_impl.h"
#include "isa/lane_sse41.h"

namespace kestrix::sse41 {

bool DecodeMode0TileRecords(const Mode0TileInput& tile, const Mode0Dequant& dequant, uint64_t noiseState[2],
                            const int16_t* noiseAmplitude, int16_t* records, uint32_t recordsPerRow, bool eighth) {
  return DecodeMode0TileRecordsFor<Lanes>(tile, dequant, noiseState, noiseAmplitude, records, recordsPerRow, eighth);
}

}  // namespace kestrix::sse41
