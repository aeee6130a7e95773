// Table-B bodies of group 3, build unit 2.
#include "isa/lane_sse41.h"
#include "isa/generated/row_bodies_b1/output_stage_b_unit.h"

namespace kestrix {
KX_OUTPUT_STAGE_B_UNIT(sse41::Lanes, 3, 2)
}
