// One option per scalar file: each compiles for long under the sanitizers.
#include "isa/lane_scalar.h"
#include "isa/output/table_b_stages_impl.h"

namespace kestrix {
KX_PIXEL_STAGE_B_DEFINE(scalar::Lanes, 16)
}
