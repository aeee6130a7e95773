// The noise fillers, vector builds (SSE 4.1, AVX, AVX2).
#include "isa/build_lanes.h"
#include "isa/noise_fill_impl.h"

namespace kestrix {
template struct NoiseFill<KX_LANES>;
}
