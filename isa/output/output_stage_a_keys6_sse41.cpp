// Table-A bodies of the vector builds, of keys 24, 25 (two keys per file keep each unit short to compile).
#include "isa/build_lanes.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(KX_LANES, 24)
KX_OUTPUT_STAGE_A_KEY(KX_LANES, 25)
}  // namespace kestrix
