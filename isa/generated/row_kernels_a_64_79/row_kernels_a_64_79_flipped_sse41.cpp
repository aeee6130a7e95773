// Table-A row kernels, vector builds: the reduced-resolution members of flags
// 68, 69, 70, 71, 76, 77, 78, 79 (flipped), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 68, 69, 70, 71, 76, 77, 78, 79)
