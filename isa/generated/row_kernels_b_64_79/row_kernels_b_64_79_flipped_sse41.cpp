// Table-B row kernels, SSE 4.1 build: the members of flags
// 68, 69, 70, 71, 76, 77, 78, 79 (flipped), nine formats each.
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_instantiate.h"

KX_ROW_KERNELS_B(kestrix::sse41::Lanes, 68)
