// scalar table-A bodies of keys 0, 1, 2, 3.
#include "isa/lane_scalar.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 0)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 1)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 2)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 3)
}  // namespace kestrix
