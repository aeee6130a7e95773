#pragma once
// Derives the row kernels' parameter record from a colour set-up, the
// frame's decode geometry, the output format and the 3D LUT size.
#include <cstdint>

#include "colour/colour_setup.h"
#include "jobs/decode_geometry.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {

// Writes every byte of *constants (padding and unused table bytes zero).
// wideTableEntries: AVX/AVX2 kernels gather 32-bit table entries.
void BuildFrameProcessingConstants(FrameProcessingConstants* constants, const ColourSetup& setup,
                                   const DecodeGeometry& geometry, uint32_t resourceFormat,
                                   uint32_t lut3dSize, bool wideTableEntries);

}  // namespace kestrix
