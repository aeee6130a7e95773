#pragma once
// A double-precision model of what a table-A member makes of one pixel: the
// colour-difference conversion, input curve, white balance or highlight
// recovery, colour matrix, saturation compression, then the output table
// (direct path) or the table read as floats, the saturation step and the
// post 3D LUT, and the store. Written from the formulas, not from the code.
#include <array>
#include <cstdint>
#include <vector>

#include "jobs/frame_processing_constants.h"

namespace kestrix::row_kernel_a_test {

struct ModelPixel {
  std::array<double, 3> value;  // c0, c1, c2: codes (integer formats) or floats
  bool ambiguous;               // an output-table position lies next to a rounding boundary
};

ModelPixel ModelPixelOf(const FrameProcessingConstants& rec, int column, int key, const float* lattice,
                        std::uint32_t n, double plane0, double a, double b);

// The stored channels c0, c1, c2 (and alpha, -1 without) of output pixel
// (i, j) of an image of w x h pixels.
std::array<double, 4> StoredPixel(const std::uint8_t* image, int column, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t i, std::uint32_t j);

}  // namespace kestrix::row_kernel_a_test
