// Row-kernel table B of the SSE 4.1 lane set. No row kernel of this table is
// built yet: every entry is null, which the selector passes on and the
// scheduler refuses.
#include "isa/kernel_selection.h"

namespace kestrix::sse41 {
const RowKernelTable RowKernelTableB = {};
}
