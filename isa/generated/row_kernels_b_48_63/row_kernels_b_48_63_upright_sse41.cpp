// Table-B row kernels, vector builds: the members of flags
// 48, 49, 50, 51, 56, 57, 58, 59 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 48)
