#pragma once
// Camera RGB to output-gamut RGB: the gamut primaries, chromatic adaptation
// from D65 and the desaturation used by gamut compression.
#include <cstdint>

#include "colour/camera_model.h"
#include "colour/camera_tables.h"
#include "colour/matrix3.h"
#include "colour/white_balance.h"

namespace kestrix {

struct GamutPrimaries {
  uint32_t index;
  Chromaticity red, green, blue, white;
};

const GamutPrimaries& GamutPrimariesOf(uint32_t gamut);  // throws std::out_of_range above 13

inline constexpr Chromaticity kD65White = {0.312717f, 0.3290312f};

// Equal-energy blend of strength `strength`: 1 leaves colours alone, 0 makes them grey.
Matrix3 DesaturationMatrix(float strength);

// Von Kries adaptation in CAT02 cone space from D65 to `white`.
Matrix3 AdaptationFromD65(Chromaticity white);

// The gamut's RGB to XYZ; false when its primaries are singular.
bool GamutRgbToXyz(const GamutPrimaries& gamut, Matrix3& out);

// From a D65-referred camera-to-XYZ matrix to the output matrix of `gamut`,
// and, when `desaturated` is given, the same with the desaturation of
// strength `satCompLimit` applied in output space. False for singular primaries.
bool BuildOutputMatrix(const Matrix3& cameraToXyz, uint32_t gamut, float satCompLimit, Matrix3& out,
                       Matrix3* desaturated);

// The camera's white-balanced RGB to the output gamut for a colour
// temperature, and optionally its desaturated twin for gamut compression.
// False for a sensor generation other than 4 or 5 or singular primaries;
// throws std::out_of_range for a gamut above 13.
bool BuildColourMatrix(const CameraModel& model, uint32_t kelvin, uint32_t gamut, Matrix3& out,
                       Matrix3* desaturated);

}  // namespace kestrix
