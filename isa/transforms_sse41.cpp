// The inverse transforms, vector builds (SSE 4.1, AVX, AVX2).
#include "isa/build_lanes.h"
#include "isa/inverse_transforms_impl.h"
#include "isa/twelve_point_transforms_impl.h"

namespace kestrix {
template struct InverseTransforms<KX_LANES>;
template struct TwelvePointTransforms<KX_LANES>;
}  // namespace kestrix
