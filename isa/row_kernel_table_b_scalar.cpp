// Row-kernel table B of the scalar lane set. No row kernel of this table is
// built yet: every entry is null, which the selector passes on and the
// scheduler refuses.
#include "isa/kernel_selection.h"

namespace kestrix::scalar {
const RowKernelTable RowKernelTableB = {};
}
