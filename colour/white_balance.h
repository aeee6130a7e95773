#pragma once
// White balance: colour temperature and tint to a chromaticity, and the
// per-channel gains that make that illuminant neutral for the camera.
#include <cstdint>

#include "colour/camera_model.h"
#include "colour/matrix3.h"

namespace kestrix {

struct Chromaticity {
  float x;
  float y;
};

// Robertson's method over the isotemperature table; a tint moves the point
// along the local isotherm by tint / -3000 in CIE 1960 uv.
Chromaticity KelvinTintToXy(uint32_t kelvin, int32_t tint);

// Scales x and y down so that x + y stays below 1 (z stays positive).
Chromaticity LimitChromaticity(Chromaticity c);

// XYZ of a chromaticity at Y = 1.
Vector3 ChromaticityToXyz(Chromaticity c);

// Weight of the low illuminant for a kelvin value inside [low, high],
// interpolated in reciprocal temperature: 1 at `low`, 0 at `high`.
float MiredWeight(uint32_t kelvin, uint32_t low, uint32_t high);

// Gains that equalise the camera's response to the illuminant `white`,
// normalised so the smallest is `gainScale`.
Vector3 GainsForIlluminant(const Matrix3& xyzToCamera, Chromaticity white, float gainScale);

// Per-channel gains (red, green, blue) for a white balance; the calibration
// matrices are blended in mired between the two calibration illuminants.
Vector3 ComputeWhiteBalanceGains(const CameraModel& model, uint32_t kelvin, int32_t tint);

}  // namespace kestrix
