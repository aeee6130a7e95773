// scalar table-A bodies of keys 24, 25, 26, 27.
#include "isa/lane_scalar.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 24)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 25)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 26)
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 27)
}  // namespace kestrix
