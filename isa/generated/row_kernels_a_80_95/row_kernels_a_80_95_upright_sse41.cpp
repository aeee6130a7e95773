// Table-A row kernels, vector builds: the reduced-resolution members of flags
// 80, 81, 82, 83, 88, 89, 90, 91 (upright), nine formats each.
#include "isa/build_lanes.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(KX_LANES, 80, 81, 82, 83, 88, 89, 90, 91)
