// SSE 4.1 instantiation of the plane kernels.
#include "isa/lane_sse41.h"
#include "isa/plane_kernels_impl.h"

namespace kestrix {
template struct PlaneKernels<sse41::Lanes>;
}
