// Scalar reference instantiation of the twelve-point inverse transforms.
#include "isa/lane_scalar.h"
#include "isa/twelve_point_transforms_impl.h"

namespace kestrix {
template struct TwelvePointTransforms<scalar::Lanes>;
}  // namespace kestrix
