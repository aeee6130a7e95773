// sse41 table-A bodies of keys 16, 17 (two keys per file keep each unit short to compile).
#include "isa/lane_sse41.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(sse41::Lanes, 16)
KX_OUTPUT_STAGE_A_KEY(sse41::Lanes, 17)
}  // namespace kestrix
