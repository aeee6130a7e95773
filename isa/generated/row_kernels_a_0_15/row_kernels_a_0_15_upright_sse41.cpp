// Table-A row kernels, vector builds: the full-resolution members of flags
// 0, 1, 2, 3, 8, 9, 10, 11 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 0, 1, 2, 3, 8, 9, 10, 11)
