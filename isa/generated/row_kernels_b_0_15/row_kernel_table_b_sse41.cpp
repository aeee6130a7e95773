// Row-kernel table B of the vector builds.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_table_b.h"

namespace kestrix::KX_LANE_NAMESPACE {
constinit const RowKernelTable RowKernelTableB = MakeRowKernelTableB<Lanes>();
}
