// Table-A row kernels, vector builds: the full-resolution members of flags
// 16, 17, 18, 19, 24, 25, 26, 27 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 16, 17, 18, 19, 24, 25, 26, 27)
