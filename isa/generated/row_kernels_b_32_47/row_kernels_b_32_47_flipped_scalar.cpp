// Table-B row kernels, scalar reference build: the members of flags
// 36, 37, 38, 39, 44, 45, 46, 47 (flipped), nine formats each.
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(kestrix::scalar::Lanes, 36)
