// Table-B bodies of group 3, build unit 2.
#include "isa/lane_scalar.h"
#include "isa/generated/row_bodies_b1/output_stage_b_unit.h"

namespace kestrix {
KX_OUTPUT_STAGE_B_UNIT(scalar::Lanes, 3, 2)
}
