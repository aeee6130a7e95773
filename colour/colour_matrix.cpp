/*
 * Builds the 3x3 matrix from white-balanced camera RGB to an output gamut. BuildColourMatrix
 * blends two calibrations for the colour temperature, then BuildOutputMatrix moves the result from
 * D65 to the gamut's white and into its RGB, or leaves it as XYZ for gamuts 7 and 8. Matrices act
 * on column vectors, so the step applied first stands rightmost in each product.
 */
#include "colour/colour_matrix.h"

#include <algorithm>
#include <stdexcept>

namespace kestrix {

namespace {

constexpr Chromaticity kD50White = {0.34567f, 0.3585f};

// Rows 7 and 8 are XYZ outputs: their primaries are unused and their white
// decides the adaptation. Each carries the white its name promises: 7,
// "CIE 1931 XYZ D65", leaves the camera's D65-referred XYZ unadapted, and 8,
// "CIE 1931 XYZ D50 (PCS)", adapts it to the D50 white of the profile
// connection space. The other pairing would adapt the output named D65 to D50
// and hand out D65 values under the D50 name.
constexpr GamutPrimaries kGamutPrimaries[kGamutCount] = {
    {0, {0.717722f, 0.317118f}, {0.228041f, 0.861569f}, {0.100584f, -0.0820452f}, kD65White},
    {1, {0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, kD65White},
    {2, {0.708f, 0.292f}, {0.170f, 0.797f}, {0.131f, 0.046f}, kD65White},
    {3, {0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, kD65White},
    {4, {0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}, {0.314f, 0.351f}},
    {5, {0.7347f, 0.2653f}, {0.0f, 1.0f}, {0.0001f, -0.077f}, {0.32168f, 0.33767f}},
    {6, {0.713f, 0.293f}, {0.165f, 0.830f}, {0.128f, 0.044f}, {0.32168f, 0.33767f}},
    {7, {1, 0}, {0, 1}, {0, 0}, kD65White},
    {8, {1, 0}, {0, 1}, {0, 0}, kD50White},
    {9, {0.730f, 0.280f}, {0.165f, 0.840f}, {0.100f, -0.030f}, kD65White},
    {10, {0.740f, 0.270f}, {0.170f, 1.140f}, {0.080f, -0.100f}, kD65White},
    {11, {0.684f, 0.313f}, {0.221f, 0.848f}, {0.0861f, -0.102f}, kD65White},
    {12, {0.8f, 0.313f}, {0.1682f, 0.9877f}, {0.079f, -0.1155f}, kD65White},
    {13, {0.7347f, 0.2653f}, {0.1424f, 0.8576f}, {0.0991f, -0.0308f}, kD65White},
};

constexpr Matrix3 kCat02 = {0.7328f, 0.4296f, -0.1624f, -0.7036f, 1.6975f, 0.0061f, 0.0030f, 0.0136f, 0.9834f};
// kCat02 applied to the XYZ of kD65White at Y = 1; the first value is 0.7328 * 0.9504 + 0.4296 -
// 0.1624 * 1.0888 = 0.949. It must change along with either constant.
constexpr Vector3 kD65Cone = {0.94924355f, 1.035428f, 1.0871851f};

bool IsXyzOutput(uint32_t gamut) { return gamut == 7 || gamut == 8; }

}  // namespace

const GamutPrimaries& GamutPrimariesOf(uint32_t gamut) {
  if (gamut >= kGamutCount) throw std::out_of_range("gamut index out of range");
  // Rows are picked by position, not by their index field, so they must stay in index order.
  return kGamutPrimaries[gamut];
}

Matrix3 DesaturationMatrix(float strength) {
  // Each row sums to 1, so greys keep their value. Strength 0.5 gives 2/3 on the diagonal and 1/6
  // elsewhere.
  const float diagonal = (1.0f + 2.0f * strength) / 3.0f;
  const float off = (1.0f - strength) / 3.0f;
  return {diagonal, off, off, off, diagonal, off, off, off, diagonal};
}

Matrix3 AdaptationFromD65(Chromaticity white) {
  const Vector3 xyz = ChromaticityToXyz(LimitChromaticity(white));
  const Vector3 cone = Apply3x3(kCat02, xyz);
  // These ratios turn the D65 cone response into the target's, so the finished matrix maps the D65
  // white to the limited target white.
  const Matrix3 scale = Diagonal3x3({cone[0] / kD65Cone[0], cone[1] / kD65Cone[1], cone[2] / kD65Cone[2]});
  Matrix3 inverse;
  Invert3x3(inverse, kCat02);  // CAT02 is well conditioned
  Matrix3 adaptation;
  Multiply3x3(adaptation, inverse, scale);
  // The output is also the left operand, so Multiply3x3 has to support that overlap.
  Multiply3x3(adaptation, adaptation, kCat02);
  return adaptation;
}

bool GamutRgbToXyz(const GamutPrimaries& gamut, Matrix3& out) {
  const Vector3 r = ChromaticityToXyz(gamut.red);
  const Vector3 g = ChromaticityToXyz(gamut.green);
  const Vector3 b = ChromaticityToXyz(gamut.blue);
  const Matrix3 primaries = {r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  Matrix3 inverse;
  if (!Invert3x3(inverse, primaries)) return false;
  // The weights scale the primaries so that RGB (1, 1, 1) gives the gamut's white.
  const Vector3 weights = Apply3x3(inverse, ChromaticityToXyz(gamut.white));
  Multiply3x3(out, primaries, Diagonal3x3(weights));
  return true;
}

bool BuildOutputMatrix(const Matrix3& cameraToXyz, uint32_t gamut, float satCompLimit, Matrix3& out,
                       Matrix3* desaturated) {
  const GamutPrimaries& target = GamutPrimariesOf(gamut);
  Matrix3 adapted = cameraToXyz;
  // Exact comparison works because the D65 rows hold this same constant; they skip the adaptation
  // and its rounding. Gamut 4, with white (0.314, 0.351), is adapted.
  if (!(target.white.x == kD65White.x && target.white.y == kD65White.y)) {
    Multiply3x3(adapted, AdaptationFromD65(target.white), cameraToXyz);
  }
  const Matrix3 desaturation = DesaturationMatrix(satCompLimit);

  if (IsXyzOutput(gamut)) {
    out = adapted;
    if (desaturated) Multiply3x3(*desaturated, desaturation, adapted);
    return true;
  }
  Matrix3 rgbToXyz;
  Matrix3 xyzToRgb;
  // The second inversion reads rgbToXyz, which is filled only when the first call succeeds.
  // Failure leaves both outputs unwritten.
  if (!GamutRgbToXyz(target, rgbToXyz) || !Invert3x3(xyzToRgb, rgbToXyz)) return false;
  Multiply3x3(out, xyzToRgb, adapted);
  if (desaturated) {
    Matrix3 desaturatedToRgb;
    Multiply3x3(desaturatedToRgb, desaturation, xyzToRgb);
    // Equals desaturation times out, so the blend acts on the finished output RGB.
    Multiply3x3(*desaturated, desaturatedToRgb, adapted);
  }
  return true;
}

bool BuildColourMatrix(const CameraModel& model, uint32_t kelvin, uint32_t gamut, Matrix3& out,
                       Matrix3* desaturated) {
  // Both pointers are followed directly, so the model must be valid and its generation must carry
  // a calibration and a sensor.
  const WhiteBalanceCalibration& cal = *model.WhiteBalance();
  const SensorModelData& sensor = *model.Sensor();
  // The clamp comes first, so temperatures beyond the range share the matrix of its nearest end.
  // The explicit type widens the 16-bit limits to match kelvin.
  const uint32_t clamped = std::min<uint32_t>(std::max<uint32_t>(kelvin, cal.clampKelvinLow), cal.clampKelvinHigh);
  const float f = MiredWeight(clamped, cal.kelvinLow, cal.kelvinHigh);
  const Matrix3 cameraToXyz = Blend3x3(f, cal.cameraToXyzLow, cal.cameraToXyzHigh);
  if (sensor.generation != 4 && sensor.generation != 5) return false;
  return BuildOutputMatrix(cameraToXyz, gamut, sensor.satCompLimit, out, desaturated);
}

}  // namespace kestrix
