/*
 * Explicitly instantiates the four- and eight-pixel colour stages of option group 48 for KX_LANES.
 */
#include "isa/build_lanes.h"
#include "isa/output/table_b_stages_impl.h"

namespace kestrix {
KX_PIXEL_STAGE_B_GROUP_48(KX_PIXEL_STAGE_B_DEFINE, KX_LANES)
}
