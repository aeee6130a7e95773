// Scalar reference instantiations of the inverse transforms.
#include "isa/lane_scalar.h"
#include "isa/inverse_transforms_impl.h"
#include "isa/twelve_point_transforms_impl.h"

namespace kestrix {
template struct InverseTransforms<scalar::Lanes>;
template struct TwelvePointTransforms<scalar::Lanes>;
}  // namespace kestrix
