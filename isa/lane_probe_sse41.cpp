/*
 * Instantiates both probes for the SSE 4.1 lanes, matching their extern declarations.
 */
#include "isa/lane_probe_impl.h"
#include "isa/lane_sse41.h"

namespace kestrix {
template void ProbeLaneOps<sse41::Lanes>(const LaneProbeInput&, LaneProbeResults&);
template void ProbeWideLaneOps<sse41::Lanes>(const LaneProbeInput&, LaneProbeResults&);
}
