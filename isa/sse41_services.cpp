// The built-in services object, compiled baseline: it only looks kernels up,
// and the SSE 4.1 instantiations live in the *_sse41.cpp files.
#include "isa/sse41_services.h"

namespace kestrix {
template class LaneSetServices<SSE41Build, CallInProgress>;
}
