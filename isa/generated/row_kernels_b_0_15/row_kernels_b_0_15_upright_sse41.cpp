// Table-B row kernels, vector builds: the members of flags
// 0, 1, 2, 3, 8, 9, 10, 11 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 0)
