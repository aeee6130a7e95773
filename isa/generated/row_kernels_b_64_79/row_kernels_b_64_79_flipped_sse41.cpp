// Table-B row kernels, vector builds: the members of flags
// 68, 69, 70, 71, 76, 77, 78, 79 (flipped), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 68)
