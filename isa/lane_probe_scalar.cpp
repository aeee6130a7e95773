/*
 * Instantiates only the 128-bit probe for the scalar reference lanes.
 */
#include "isa/lane_probe_impl.h"
#include "isa/lane_scalar.h"

namespace kestrix {
template void ProbeLaneOps<scalar::Lanes>(const LaneProbeInput&, LaneProbeResults&);
}
