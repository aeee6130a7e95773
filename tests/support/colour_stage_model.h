#pragma once
// Double-precision models of colour steps that the table-A and table-B
// bodies share, for tests that follow a body pixel by pixel.
#include <cstdint>
#include <vector>

#include "jobs/frame_processing_constants.h"

namespace kestrix::test {

// Highlight recovery of three clipped channels, then the white balance
// without its upper bound: c in, white-balanced channels out.
void ModelHighlightRecovery(const FrameProcessingConstants& r, double (&c)[3]);

// Saturation compression of the primary matrix's result v towards the
// compression matrix's result u; v is replaced.
void ModelSatComp(const FrameProcessingConstants& r, const double (&u)[3], double (&v)[3]);

// The float output table at value x scaled by the record's output scale,
// interpolated between its entries (positions clamped to 0..32766).
double ModelLinearLookup(const FrameProcessingConstants& r, double x);

// After the output-table lookup of the tone-curve and 3D LUT paths: the
// saturation step about the mean and the range step (16/256 to 0, 235/256
// to 1) when `saturation`, then, when `lut3d`, a 3D LUT holding AffineColour
// at the inputs clamped to 0..0.9999; then the store (float formats as they
// are, integer formats scaled to `full`, 255 or 65535, rounded and clamped;
// full 0 for a float format).
void ModelLutPath(const FrameProcessingConstants& r, bool saturation, bool lut3d, double full, double (&o)[3]);

// An affine map of three coordinates in 0..1 (channel k), and a 3D LUT of
// n^3 entries holding it, which tetrahedral interpolation reproduces exactly.
double AffineColour(int k, double red, double green, double blue);
std::vector<float> AffineLattice(std::uint32_t n);

}  // namespace kestrix::test
