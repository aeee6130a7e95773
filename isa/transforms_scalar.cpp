// Scalar reference instantiation of the inverse transforms (the twelve-point
// ones have a file of their own, which keeps each under the sanitizers short).
#include "isa/lane_scalar.h"
#include "isa/inverse_transforms_impl.h"

namespace kestrix {
template struct InverseTransforms<scalar::Lanes>;
}  // namespace kestrix
