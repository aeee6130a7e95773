/*
 * Turns a colour temperature and tint into channel gains that even out the camera's response to
 * that light. ComputeWhiteBalanceGains ties the steps together: MiredWeight sets the blend of the
 * two calibration matrices, KelvinTintToXy finds the white point, and GainsForIlluminant limits
 * that point, converts it to XYZ and inverts the camera's response.
 */
#include "colour/white_balance.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

struct Isotemperature {
  float mired;
  float u;
  float v;
  float slope;  // dv/du of the isotemperature line
};

// Robertson's isotemperature lines (A. R. Robertson, "Computation of
// correlated color temperature and distribution temperature", JOSA 58, 1968),
// CIE 1960 uv, as tabulated in Wyszecki & Stiles, Color Science, 2nd ed.,
// table 1(3.11).
constexpr Isotemperature kRobertsonTable[31] = {
    {0, 0.18006f, 0.26352f, -0.24341f},    {10, 0.18066f, 0.26589f, -0.25479f},
    {20, 0.18133f, 0.26846f, -0.26876f},   {30, 0.18208f, 0.27119f, -0.28539f},
    {40, 0.18293f, 0.27407f, -0.30470f},   {50, 0.18388f, 0.27709f, -0.32675f},
    {60, 0.18494f, 0.28021f, -0.35156f},   {70, 0.18611f, 0.28342f, -0.37915f},
    {80, 0.18740f, 0.28668f, -0.40955f},   {90, 0.18880f, 0.28997f, -0.44278f},
    {100, 0.19032f, 0.29326f, -0.47888f},  {125, 0.19462f, 0.30141f, -0.58204f},
    {150, 0.19962f, 0.30921f, -0.70471f},  {175, 0.20525f, 0.31647f, -0.84901f},
    {200, 0.21142f, 0.32312f, -1.0182f},   {225, 0.21807f, 0.32909f, -1.2168f},
    {250, 0.22511f, 0.33439f, -1.4512f},   {275, 0.23247f, 0.33904f, -1.7298f},
    {300, 0.24010f, 0.34308f, -2.0637f},   {325, 0.24792f, 0.34655f, -2.4681f},
    {350, 0.25591f, 0.34951f, -2.9641f},   {375, 0.26400f, 0.35200f, -3.5814f},
    {400, 0.27218f, 0.35407f, -4.3633f},   {425, 0.28039f, 0.35577f, -5.3762f},
    {450, 0.28863f, 0.35714f, -6.7262f},   {475, 0.29685f, 0.35823f, -8.5955f},
    {500, 0.30505f, 0.35907f, -11.324f},   {525, 0.31320f, 0.35968f, -15.628f},
    {550, 0.32129f, 0.36011f, -23.325f},   {575, 0.32931f, 0.36038f, -40.770f},
    {600, 0.33724f, 0.36051f, -116.45f},
};
// Rows j and j + 1 form a pair, so with 31 rows the last pair starts at 29.
constexpr int kLastPair = 29;

}  // namespace

Chromaticity KelvinTintToXy(uint32_t kelvin, int32_t tint) {
  const float mired = 1e6f / static_cast<float>(kelvin);
  // The tabulated slopes are all negative, so a positive tint lowers u and raises v; a tint of 30
  // moves the point by 0.01.
  const float offset = static_cast<float>(tint) / -3000.0f;

  // 6500 K is 153.8 mired. Row 13 (175) is the first above it, so j is 12 and f, the weight of row
  // 12, is (175 - 153.8) / 25 = 0.85. Past 600 mired the last pair stays selected and f turns
  // negative, which extends the table in a straight line.
  int j = 0;
  if (!(mired < kRobertsonTable[1].mired)) {
    j = kLastPair;
    for (int row = 2; row <= kLastPair; ++row) {
      if (kRobertsonTable[row].mired > mired) {
        j = row - 1;
        break;
      }
    }
  }
  const Isotemperature& a = kRobertsonTable[j];
  const Isotemperature& b = kRobertsonTable[j + 1];
  const float f = (b.mired - mired) / (b.mired - a.mired);
  float u = f * a.u + (1.0f - f) * b.u;
  float v = f * a.v + (1.0f - f) * b.v;

  const float na = sqrtf(1.0f + a.slope * a.slope);
  const float nb = sqrtf(1.0f + b.slope * b.slope);
  float du = f * (1.0f / na) + (1.0f - f) * (1.0f / nb);
  float dv = f * (a.slope / na) + (1.0f - f) * (b.slope / nb);
  // A blend of two differing unit vectors is shorter than 1, so without this the tint would move
  // the point too little between rows.
  const float length = sqrtf(du * du + dv * dv);
  du /= length;
  dv /= length;
  u += offset * du;
  v += offset * dv;

  const float d = u - 4.0f * v + 2.0f;
  return {1.5f * u / d, v / d};
}

Chromaticity LimitChromaticity(Chromaticity c) {
  const float sum = c.x + c.y;
  if (sum > 0.999999f) {
    const float scale = 0.999999f / sum;
    c.x *= scale;
    c.y *= scale;
  }
  return c;
}

Vector3 ChromaticityToXyz(Chromaticity c) { return {c.x / c.y, 1.0f, (1.0f - c.x - c.y) / c.y}; }

float MiredWeight(uint32_t kelvin, uint32_t low, uint32_t high) {
  // For low 2500, high 5000 and kelvin 4000 the weight is (250 - 200) / (400 - 200) = 0.25. The
  // two limits must differ.
  const float highMired = 1e6f / static_cast<float>(high);
  return (1e6f / static_cast<float>(kelvin) - highMired) / (1e6f / static_cast<float>(low) - highMired);
}

Vector3 GainsForIlluminant(const Matrix3& xyzToCamera, Chromaticity white, float gainScale) {
  const Vector3 response = Apply3x3(xyzToCamera, ChromaticityToXyz(LimitChromaticity(white)));
  // Gains are taken relative to the second channel. A response of (2, 1, 0.8) gives 0.5, 1 and
  // 1.25, and dividing by the smallest gives 1, 2 and 2.5 times gainScale.
  Vector3 gains = {1.0f / (response[0] / response[1]), 1.0f / (response[1] / response[1]),
                   1.0f / (response[2] / response[1])};
  const float smallest = std::min({gains[0], gains[1], gains[2]});
  for (float& g : gains) g = g / smallest * gainScale;
  return gains;
}

Vector3 ComputeWhiteBalanceGains(const CameraModel& model, uint32_t kelvin, int32_t tint) {
  // The model must have a calibration, since the pointer is dereferenced at once.
  const WhiteBalanceCalibration& cal = *model.WhiteBalance();
  // The clamp keeps the matrix weight within 0 to 1; the chromaticity is still computed from the
  // requested kelvin.
  const uint32_t clamped = std::min<uint32_t>(std::max<uint32_t>(kelvin, cal.kelvinLow), cal.kelvinHigh);
  const float f = MiredWeight(clamped, cal.kelvinLow, cal.kelvinHigh);
  return GainsForIlluminant(Blend3x3(f, cal.xyzToCameraLow, cal.xyzToCameraHigh), KelvinTintToXy(kelvin, tint),
                            cal.gainScale);
}

}  // namespace kestrix
