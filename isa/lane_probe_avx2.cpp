/*
 * Instantiates both probes for the AVX2 lanes, matching their extern declarations.
 */
#include "isa/lane_probe_impl.h"
#include "isa/lane_avx2.h"

namespace kestrix {
template void ProbeLaneOps<avx2::Lanes>(const LaneProbeInput&, LaneProbeResults&);
template void ProbeWideLaneOps<avx2::Lanes>(const LaneProbeInput&, LaneProbeResults&);
}
