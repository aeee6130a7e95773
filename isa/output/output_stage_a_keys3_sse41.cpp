// sse41 table-A bodies of keys 24, 25, 26, 27.
#include "isa/lane_sse41.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(sse41::Lanes, 24)
KX_OUTPUT_STAGE_A_KEY(sse41::Lanes, 25)
KX_OUTPUT_STAGE_A_KEY(sse41::Lanes, 26)
KX_OUTPUT_STAGE_A_KEY(sse41::Lanes, 27)
}  // namespace kestrix
