// Table-B bodies of group 6, build unit 0.
#include "isa/build_lanes.h"
#include "isa/generated/row_bodies_b1/output_stage_b_unit.h"

namespace kestrix {
KX_OUTPUT_STAGE_B_UNIT(KX_LANES, 6, 0)
}
