// scalar table-A bodies of keys 0, 1 (two keys per file keep each unit short to compile).
#include "isa/lane_scalar.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 0)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 1)
}  // namespace kestrix
