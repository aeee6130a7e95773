// The table of sse41 table-A bodies.
#include "isa/lane_sse41.h"
#include "isa/output/output_stage_a_table.h"

namespace kestrix {
const OutputStageABody sse41::OutputStageATable[kOutputStageAKeyCount][kOutputColumnCount] =
    KX_OUTPUT_STAGE_A_TABLE(sse41::Lanes);
static_assert(OutputStageAKeyOfIndex(4) == 8 && OutputStageAKeyOfIndex(15) == 27);
}  // namespace kestrix
