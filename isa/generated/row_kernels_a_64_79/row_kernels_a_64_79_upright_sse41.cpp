// Table-A row kernels, vector builds: the reduced-resolution members of flags
// 64, 65, 66, 67, 72, 73, 74, 75 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 64, 65, 66, 67, 72, 73, 74, 75)
