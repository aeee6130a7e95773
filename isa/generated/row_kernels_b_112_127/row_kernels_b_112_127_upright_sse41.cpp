// Table-B row kernels, vector builds: the members of flags
// 112, 113, 114, 115, 120, 121, 122, 123 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 112)
