// Scalar reference instantiation of the noise fillers.
#include "isa/lane_scalar.h"
#include "isa/noise_fill_impl.h"

namespace kestrix {
template struct NoiseFill<scalar::Lanes>;
}
