// Table-A bodies of the vector builds, of keys 10, 11 (two keys per file keep each unit short to compile).
#include "isa/build_lanes.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(KX_LANES, 10)
KX_OUTPUT_STAGE_A_KEY(KX_LANES, 11)
}  // namespace kestrix
