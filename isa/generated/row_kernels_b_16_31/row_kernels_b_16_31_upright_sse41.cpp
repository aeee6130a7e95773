// Table-B row kernels, vector builds: the members of flags
// 16, 17, 18, 19, 24, 25, 26, 27 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 16)
