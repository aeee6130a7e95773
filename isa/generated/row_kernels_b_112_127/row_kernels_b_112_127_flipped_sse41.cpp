// Table-B row kernels, vector builds: the members of flags
// 116, 117, 118, 119, 124, 125, 126, 127 (flipped), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(KX_LANES, 116)
