// Scalar reference instantiation of the plane kernels.
#include "isa/lane_scalar.h"
#include "isa/plane_kernels_impl.h"

namespace kestrix {
template struct PlaneKernels<scalar::Lanes>;
}
