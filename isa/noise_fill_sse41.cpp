// SSE 4.1 instantiation of the noise fillers.
#include "isa/lane_sse41.h"
#include "isa/noise_fill_impl.h"

namespace kestrix {
template struct NoiseFill<sse41::Lanes>;
}
