// SSE 4.1 instantiations of the inverse transforms.
#include "isa/lane_sse41.h"
#include "isa/inverse_transforms_impl.h"
#include "isa/twelve_point_transforms_impl.h"

namespace kestrix {
template struct InverseTransforms<sse41::Lanes>;
template struct TwelvePointTransforms<sse41::Lanes>;
}  // namespace kestrix
