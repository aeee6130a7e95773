// scalar table-A bodies of keys 8, 9, 10, 11.
#include "isa/lane_scalar.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 8)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 9)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 10)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 11)
}  // namespace kestrix
