// Table-A row kernels, SSE 4.1 build: the full-resolution members of flags
// 4, 5, 6, 7, 12, 13, 14, 15 (flipped), nine formats each.
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(kestrix::sse41::Lanes, 4, 5, 6, 7, 12, 13, 14, 15)
