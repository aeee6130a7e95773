// Table-B row kernels, SSE 4.1 build: the members of flags
// 64, 65, 66, 67, 72, 73, 74, 75 (upright), nine formats each.
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(kestrix::sse41::Lanes, 64)
