#include "isa/lane_sse41.h"
#include "isa/output/table_b_stages_impl.h"

namespace kestrix {
KX_TABLE_B_STAGES_INSTANTIATE(sse41::Lanes)
}
