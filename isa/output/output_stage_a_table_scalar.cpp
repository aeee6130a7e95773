// The table of scalar table-A bodies.
#include "isa/lane_scalar.h"
#include "isa/output/output_stage_a_table.h"

namespace kestrix {
const OutputStageABody scalar::OutputStageATable[kOutputStageAKeyCount][kOutputColumnCount] =
    KX_OUTPUT_STAGE_A_TABLE(scalar::Lanes);
static_assert(OutputStageAKeyOfIndex(4) == 8 && OutputStageAKeyOfIndex(15) == 27);
}  // namespace kestrix
