// The table of the vector builds' table-A bodies.
#include "isa/build_lanes.h"
#include "isa/output/output_stage_a_table.h"

namespace kestrix {
const OutputStageABody KX_LANE_NAMESPACE::OutputStageATable[kOutputStageAKeyCount][kOutputColumnCount] =
    KX_OUTPUT_STAGE_A_TABLE(KX_LANES);
static_assert(OutputStageAKeyOfIndex(4) == 8 && OutputStageAKeyOfIndex(15) == 27);
}  // namespace kestrix
