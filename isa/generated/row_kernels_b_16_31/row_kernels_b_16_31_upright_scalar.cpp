// Table-B row kernels, scalar reference build: the members of flags
// 16, 17, 18, 19, 24, 25, 26, 27 (upright), nine formats each.
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(kestrix::scalar::Lanes, 16)
