// Row-kernel table A of the SSE 4.1 build, the one the selector reads.
#include "isa/generated/row_kernels_a_0_15/row_kernel_table_a.h"

namespace kestrix::sse41 {
constinit const RowKernelTable RowKernelTableA = MakeRowKernelTableA<Lanes>();
}
