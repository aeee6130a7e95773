// Row-kernel table A of the vector builds, the one the selector reads.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_table_a.h"

namespace kestrix::KX_LANE_NAMESPACE {
constinit const RowKernelTable RowKernelTableA = MakeRowKernelTableA<Lanes>();
}
