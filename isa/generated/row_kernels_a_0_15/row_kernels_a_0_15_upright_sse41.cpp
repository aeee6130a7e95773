// Table-A row kernels, SSE 4.1 build: the full-resolution members of flags
// 0, 1, 2, 3, 8, 9, 10, 11 (upright), nine formats each.
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_instantiate.h"

KX_ROW_KERNELS_A(kestrix::sse41::Lanes, 0, 1, 2, 3, 8, 9, 10, 11)
