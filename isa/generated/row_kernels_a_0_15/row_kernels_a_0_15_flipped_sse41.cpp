// Table-A row kernels, vector builds: the full-resolution members of flags
// 4, 5, 6, 7, 12, 13, 14, 15 (flipped), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 4, 5, 6, 7, 12, 13, 14, 15)
