/*
 * Explicitly instantiates the table-B input stages, quad transform and pixel-stage group 0 for
 * KX_LANES.
 */
#include "isa/build_lanes.h"
#include "isa/output/table_b_stages_impl.h"

namespace kestrix {
KX_TABLE_B_STAGES_INSTANTIATE(KX_LANES)
}
