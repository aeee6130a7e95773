// Table-B row kernels, vector builds: the members of flags
// 52, 53, 54, 55, 60, 61, 62, 63 (flipped), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 52)
