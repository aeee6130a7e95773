// The wide lane operations of the scalar reference, in a unit of their own: it
// compiles slowly under the sanitizers.
#include "isa/lane_probe_impl.h"
#include "isa/lane_scalar.h"

namespace kestrix {
template void ProbeWideLaneOps<scalar::Lanes>(const LaneProbeInput&, LaneProbeResults&);
}
