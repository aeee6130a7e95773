// Row-kernel table B of the scalar reference build.
#include "isa/generated/row_kernels_b_0_15/row_kernel_table_b.h"

namespace kestrix::scalar {
constinit const RowKernelTable RowKernelTableB = MakeRowKernelTableB<Lanes>();
}
