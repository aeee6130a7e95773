// Table-A bodies of the vector builds, of keys 0, 1 (two keys per file keep each unit short to compile).
#include "isa/build_lanes.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(KX_LANES, 0)
KX_OUTPUT_STAGE_A_KEY(KX_LANES, 1)
}  // namespace kestrix
