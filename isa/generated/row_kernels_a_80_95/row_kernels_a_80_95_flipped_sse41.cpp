// Table-A row kernels, vector builds: the reduced-resolution members of flags
// 84, 85, 86, 87, 92, 93, 94, 95 (flipped), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 84, 85, 86, 87, 92, 93, 94, 95)
