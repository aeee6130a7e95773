// scalar table-A bodies of key 24 (one key per file: the scalar reference compiles slowly under the sanitizers).
#include "isa/lane_scalar.h"
#include "isa/output/output_stage_a_members.h"

namespace kestrix {
KX_OUTPUT_STAGE_A_KEY(scalar::Lanes, 24)
}  // namespace kestrix
