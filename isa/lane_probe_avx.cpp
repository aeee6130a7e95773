/*
 * Instantiates both probes for the AVX lanes, matching their extern declarations.
 */
#include "isa/lane_probe_impl.h"
#include "isa/lane_avx.h"

namespace kestrix {
template void ProbeLaneOps<avx::Lanes>(const LaneProbeInput&, LaneProbeResults&);
template void ProbeWideLaneOps<avx::Lanes>(const LaneProbeInput&, LaneProbeResults&);
}
