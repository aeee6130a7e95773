#pragma once
// A double-precision model of what the table-B bodies make of decoded
// planes: the input curves and the guided colour-difference interpolation
// (full resolution) or the quad-ratio upsampling (scaled), chroma blend,
// colour reconstruction, white balance or highlight recovery, the matrix,
// saturation compression, then the output table, the tone-curve saturation
// step or an affine 3D LUT, and the store.
#include <cstdint>
#include <vector>

#include "row_kernel_b_fixtures.h"

namespace kestrix::row_kernel_b_test {

struct BodyModelB {
  const FrameProcessingConstants& record;
  const DecodeGeometry& geometry;
  const PlanesB& planes;

  // The range of each channel output pixel (x, y) of the rectangle stores
  // with the body key `key` in resource-format column `column` (0-255 or
  // 0-65535 for the integer formats): both table entries where a position
  // lies next to an index boundary that single precision may cross. False
  // for a pixel of the 8-bit nearest lookup so placed, whose neighbouring
  // entry goes through the rest of the path.
  bool Pixel(int key, int column, std::uint32_t x, std::uint32_t y, double (&low)[3], double (&high)[3]) const;

 private:
  double Curve(double v) const;
  double SignedCurve(double t) const;
  std::uint16_t Full(std::int64_t x, std::int64_t y) const;
  std::int16_t Diff(const std::int16_t* plane, std::int64_t x, std::int64_t y) const;
  void FullResolutionInput(std::uint32_t x, std::uint32_t y, double (&c)[3]) const;
  void ScaledInput(std::uint32_t x, std::uint32_t y, double (&c)[3]) const;
  void ColourStage(int key, double (&c)[3]) const;
};

// Channel k of output pixel (x, y) of an image in column 0 (RGBAU8), 5
// (RGBU16Planar) or 8 (BGRAF32), w x h pixels, rows top-down.
double StoredChannel(int column, const std::uint8_t* image, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                     std::uint32_t y, int k);

}  // namespace kestrix::row_kernel_b_test
