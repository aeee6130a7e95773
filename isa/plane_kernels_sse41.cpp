// The plane kernels, vector builds (SSE 4.1, AVX, AVX2).
#include "isa/build_lanes.h"
#include "isa/plane_kernels_impl.h"

namespace kestrix {
template struct PlaneKernels<KX_LANES>;
}
