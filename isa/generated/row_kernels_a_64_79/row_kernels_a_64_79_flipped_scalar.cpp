// Table-A row kernels, scalar reference build: the reduced-resolution members of flags
// 68, 69, 70, 71, 76, 77, 78, 79 (flipped), nine formats each.
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(kestrix::scalar::Lanes, 68, 69, 70, 71, 76, 77, 78, 79)
