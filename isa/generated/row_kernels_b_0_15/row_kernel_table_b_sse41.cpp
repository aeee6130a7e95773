// Row-kernel table B of the SSE 4.1 build.
#include "isa/generated/row_kernels_b_0_15/row_kernel_table_b.h"

namespace kestrix::sse41 {
constinit const RowKernelTable RowKernelTableB = MakeRowKernelTableB<Lanes>();
}
