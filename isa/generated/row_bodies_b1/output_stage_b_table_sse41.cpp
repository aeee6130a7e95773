#include "isa/generated/row_bodies_b1/output_stage_b_table_impl.h"
#include "isa/lane_sse41.h"

namespace kestrix {
template const OutputStageBTable& OutputStageBBodies<sse41::Lanes>();
}
