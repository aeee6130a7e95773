// Table-B row kernels, scalar reference build: the members of flags
// 80, 81, 82, 83, 88, 89, 90, 91 (upright), nine formats each.
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(kestrix::scalar::Lanes, 80)
