// Row-kernel table A of the scalar reference build.
#include "isa/generated/row_kernels_a_0_15/row_kernel_table_a.h"

namespace kestrix::scalar {
constinit const RowKernelTable RowKernelTableA = MakeRowKernelTableA<Lanes>();
}
