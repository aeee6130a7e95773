/*
 * Instantiates the accessor for whichever lane set KX_LANES names.
 */
#include "isa/generated/row_bodies_b1/output_stage_b_table_impl.h"
#include "isa/build_lanes.h"

namespace kestrix {
template const OutputStageBTable& OutputStageBBodies<KX_LANES>();
}
