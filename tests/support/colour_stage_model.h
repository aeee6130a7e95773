#pragma once
// Double-precision models of colour steps that the table-A and table-B
// bodies share, for tests that follow a body pixel by pixel.
#include "jobs/frame_processing_constants.h"

namespace kestrix::test {

// Highlight recovery of three clipped channels, then the white balance
// without its upper bound: c in, white-balanced channels out.
void ModelHighlightRecovery(const FrameProcessingConstants& r, double (&c)[3]);

// Saturation compression of the primary matrix's result v towards the
// compression matrix's result u; v is replaced.
void ModelSatComp(const FrameProcessingConstants& r, const double (&u)[3], double (&v)[3]);

}  // namespace kestrix::test
