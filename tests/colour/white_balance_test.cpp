/*
 * Checks the path from colour temperature and tint to white balance gains, and from camera
 * calibration to output matrices. KelvinTintToXy is first compared with known points on the
 * Planckian locus, and its chromaticity then supplies the expected gains. Most matrix tests start
 * from a camera that sees exactly Rec.709, so the right answer is a known matrix or a known white.
 * The last test covers 3x3 inversion and multiplication.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "colour/camera_model.h"
#include "colour/colour_matrix.h"
#include "colour/matrix3.h"
#include "colour/white_balance.h"

namespace kestrix {
namespace {

void ExpectMatrixNear(const Matrix3& actual, const Matrix3& expected, float tolerance, const char* what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " element " << i;
}

struct Uv {
  float u, v;
};
// Converts to CIE 1960 u, v, the space in which the tint offset is measured. For x 0.3451 and y
// 0.3516, d is about 6.529, which gives u 0.2114 and v 0.3231.
Uv ToUv(Chromaticity c) {
  const float d = -2.0f * c.x + 12.0f * c.y + 3.0f;
  return {4.0f * c.x / d, 6.0f * c.y / d};
}

TEST(KelvinTintToXy, FollowsThePlanckianLocus) {
  const struct {
    uint32_t kelvin;
    float x, y;
  } cases[] = {
      {2856, 0.44757f, 0.40745f},  // CIE illuminant A
      {5000, 0.34510f, 0.35162f},
      {6500, 0.31352f, 0.32363f},
      {10000, 0.28064f, 0.28851f},
  };
  for (const auto& c : cases) {
    const Chromaticity xy = KelvinTintToXy(c.kelvin, 0);
    EXPECT_NEAR(xy.x, c.x, 3e-4f) << c.kelvin;
    EXPECT_NEAR(xy.y, c.y, 3e-4f) << c.kelvin;
  }
}

// At 200 mired the point sits on a table row: a tint moves it by tint / -3000
// along that row's isotherm.
TEST(KelvinTintToXy, TintMovesAlongTheIsotherm) {
  const Uv planckian = ToUv(KelvinTintToXy(5000, 0));
  // This is dv/du of the isotherm at 200 mired. Dividing by norm makes the offset a length along
  // that line: tint 300 gives -0.1, so u falls by about 0.0701 and v rises by about 0.0713.
  const float slope = -1.0182f;
  const float norm = sqrtf(1.0f + slope * slope);
  for (int tint : {-300, -30, 30, 300}) {
    const Uv moved = ToUv(KelvinTintToXy(5000, tint));
    const float offset = tint / -3000.0f;
    EXPECT_NEAR(moved.u - planckian.u, offset / norm, 2e-6f) << tint;
    EXPECT_NEAR(moved.v - planckian.v, offset * slope / norm, 2e-6f) << tint;
  }
}

TEST(KelvinTintToXy, ExtrapolatesBelowTheTableAndBeyond600Mired) {
  const Chromaticity warm = KelvinTintToXy(1500, 0);  // 667 mired
  EXPECT_TRUE(std::isfinite(warm.x) && std::isfinite(warm.y));
  EXPECT_NEAR(warm.x, 0.5857f, 3e-3f);
  const Chromaticity blue = KelvinTintToXy(200000, 0);  // 5 mired
  EXPECT_NEAR(blue.x, 0.2427f, 2e-3f);
}

// A synthetic camera whose calibration can be chosen per test.
struct SyntheticCamera {
  // The records point at one another: generation at sensor and calibration, variant at generation.
  // A copy of the camera would still point into its source, so build it in place and keep it alive
  // while a model made from it is in use.
  SensorModelData sensor{};
  WhiteBalanceCalibration calibration{};
  CameraGeneration generation{};
  CameraVariant variant{};
  CameraModelRecord record{};

  SyntheticCamera(const Matrix3& xyzToCameraLow, const Matrix3& xyzToCameraHigh, const Matrix3& cameraToXyzLow,
                  const Matrix3& cameraToXyzHigh, uint16_t sensorGeneration = 4) {
    sensor.generation = sensorGeneration;
    sensor.satCompLimit = 0.71875f;
    calibration = {2856, 6500, 2000, 10000, xyzToCameraLow, xyzToCameraHigh, {}, {},
                   cameraToXyzLow, cameraToXyzHigh, 1.0f};
    generation = {sensorGeneration, &sensor, &calibration};
    variant = {1, {&generation, 1}, 0};
  }
  CameraModel Model() const { return CameraModel(record, variant, generation); }
};

Matrix3 Rec709ToXyz() {
  Matrix3 m{};
  // A fatal ASSERT works only in a function returning void, so a failure here is recorded and the
  // test goes on.
  EXPECT_TRUE(GamutRgbToXyz(GamutPrimariesOf(1), m));
  return m;
}

TEST(WhiteBalanceGains, EqualiseTheIlluminantWithTheSmallestAtGainScale) {
  const Matrix3 tripleRed = {3, 0, 0, 0, 1, 0, 0, 0, 1};
  SyntheticCamera camera(kIdentity3, tripleRed, kIdentity3, kIdentity3);
  const struct {
    uint32_t kelvin;
    int32_t tint;
    Matrix3 response;  // the calibration matrix that applies at this kelvin
  } cases[] = {
      {2856, 0, kIdentity3},   // the low illuminant alone
      {6500, 0, tripleRed},    // the high illuminant alone
      {20000, 40, tripleRed},  // weight clamped, chromaticity not
      {1500, -40, kIdentity3},
  };
  for (const auto& c : cases) {
    // Gains are proportional to the reciprocal of the camera's response to the illuminant, scaled
    // so that the smallest equals gainScale. At 2856 K the identity matrix leaves X, Y and Z as
    // the response, and the gains come to about 1, 1.10 and 3.09.
    const Vector3 gains = ComputeWhiteBalanceGains(camera.Model(), c.kelvin, c.tint);
    const Vector3 response = Apply3x3(c.response, ChromaticityToXyz(KelvinTintToXy(c.kelvin, c.tint)));
    EXPECT_FLOAT_EQ(std::fmin(gains[0], std::fmin(gains[1], gains[2])), 1.0f) << c.kelvin;
    EXPECT_NEAR(gains[0] * response[0], gains[1] * response[1], 1e-5f * gains[1]) << c.kelvin;
    EXPECT_NEAR(gains[2] * response[2], gains[1] * response[1], 1e-5f * gains[1]) << c.kelvin;
  }
  // The generation record holds a pointer to calibration, so the next Model call sees this change.
  camera.calibration.gainScale = 2.0f;
  const Vector3 scaled = ComputeWhiteBalanceGains(camera.Model(), 4000, 0);
  EXPECT_FLOAT_EQ(std::fmin(scaled[0], std::fmin(scaled[1], scaled[2])), 2.0f);
}

TEST(WhiteBalanceGains, MidwayInMiredBlendsTheCalibrationsEqually) {
  EXPECT_FLOAT_EQ(MiredWeight(2856, 2856, 6500), 1.0f);
  EXPECT_FLOAT_EQ(MiredWeight(6500, 2856, 6500), 0.0f);
  // The midpoint in mired is about 3968 K. The plain kelvin average, 4678 K, would give the low
  // illuminant a weight of only about 0.31. The tolerance allows for rounding to a whole kelvin.
  const uint32_t midway = static_cast<uint32_t>(std::lround(2e6 / (1e6 / 2856 + 1e6 / 6500)));
  EXPECT_NEAR(MiredWeight(midway, 2856, 6500), 0.5f, 1e-3f);
}

TEST(ColourMatrix, DesaturationMatrixAtTheBuiltInLimit) {
  // Off the diagonal stands (1 - 0.71875) / 3 = 0.09375, and the diagonal adds 0.71875 to it. Each
  // row sums to 1, which keeps greys unchanged. These values are exact in binary, so no tolerance
  // is needed.
  const Matrix3 t = DesaturationMatrix(0.71875f);
  EXPECT_EQ(t, (Matrix3{0.8125f, 0.09375f, 0.09375f, 0.09375f, 0.8125f, 0.09375f, 0.09375f, 0.09375f, 0.8125f}));
  EXPECT_EQ(DesaturationMatrix(1.0f), kIdentity3);
}

TEST(ColourMatrix, Rec709PrimariesGiveThePublishedRgbToXyz) {
  ExpectMatrixNear(Rec709ToXyz(),
                   {0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f, 0.0721750f, 0.0193339f,
                    0.1191920f, 0.9503041f},
                   1e-4f, "Rec.709 to XYZ");
}

// A camera that sees exactly Rec.709: its matrix to Rec.709 is the identity,
// to Rec.2020 the published conversion, and every RGB gamut keeps white white.
TEST(ColourMatrix, SyntheticRec709CameraMapsOntoEachGamut) {
  const Matrix3 c = Rec709ToXyz();
  Matrix3 out{};
  ASSERT_TRUE(BuildOutputMatrix(c, 1, 0.71875f, out, nullptr));
  ExpectMatrixNear(out, kIdentity3, 2e-6f, "Rec.709");
  ASSERT_TRUE(BuildOutputMatrix(c, 2, 0.71875f, out, nullptr));
  ExpectMatrixNear(out, {0.6274f, 0.3293f, 0.0433f, 0.0691f, 0.9195f, 0.0114f, 0.0164f, 0.0880f, 0.8956f}, 1e-4f,
                   "Rec.709 to Rec.2020");

  for (uint32_t gamut = 0; gamut < kGamutCount; ++gamut) {
    // These two put out XYZ, where white is not 1, 1, 1. The next test covers them.
    if (gamut == 7 || gamut == 8) continue;
    Matrix3 desaturated{};
    ASSERT_TRUE(BuildOutputMatrix(c, gamut, 0.71875f, out, &desaturated)) << gamut;
    const Vector3 white = Apply3x3(out, {1.0f, 1.0f, 1.0f});
    for (float w : white) EXPECT_NEAR(w, 1.0f, 2e-5f) << "gamut " << gamut;
    Matrix3 expected{};
    // Desaturation acts on the output colour, so its matrix stands on the left.
    Multiply3x3(expected, DesaturationMatrix(0.71875f), out);
    ExpectMatrixNear(desaturated, expected, 1e-5f, "desaturated");
  }
}

// Gamut 7 is named "CIE 1931 XYZ D65" and gamut 8 "CIE 1931 XYZ D50 (PCS)":
// the first must stay on the camera's D65 XYZ, the second must take D65 white
// to D50 white.
TEST(ColourMatrix, XyzOutputsAdaptOnlyForTheD50ConnectionSpace) {
  const Matrix3 c = Rec709ToXyz();
  Matrix3 out{};
  ASSERT_TRUE(BuildOutputMatrix(c, 7, 0.71875f, out, nullptr));
  EXPECT_EQ(out, c) << "XYZ D65 is the camera's own XYZ";
  ASSERT_TRUE(BuildOutputMatrix(c, 8, 0.71875f, out, nullptr));
  const Vector3 white = Apply3x3(out, {1.0f, 1.0f, 1.0f});
  // D50 white has X = x / y, about 0.9642, and Z = (1 - x - y) / y, about 0.8252.
  EXPECT_NEAR(white[0], 0.34567f / 0.3585f, 2e-5f);
  EXPECT_NEAR(white[1], 1.0f, 2e-5f);
  EXPECT_NEAR(white[2], (1.0f - 0.34567f - 0.3585f) / 0.3585f, 2e-5f);
}

TEST(ColourMatrix, FullStrengthDesaturationLeavesTheMatrixBitIdentical) {
  const Matrix3 c = Rec709ToXyz();
  for (uint32_t gamut : {1u, 4u, 7u, 12u}) {
    Matrix3 out{}, desaturated{};
    ASSERT_TRUE(BuildOutputMatrix(c, gamut, 1.0f, out, &desaturated));
    EXPECT_EQ(out, desaturated) << gamut;
  }
}

TEST(ColourMatrix, GamutOutsideTheTableIsABrokenInvariant) {
  Matrix3 out{};
  // A bad gamut index throws, whereas an unsupported camera generation makes BuildColourMatrix
  // return false.
  EXPECT_THROW(BuildOutputMatrix(Rec709ToXyz(), 14, 0.7f, out, nullptr), std::out_of_range);
}

TEST(ColourMatrix, CameraMatrixBlendsInMiredAndNeedsGeneration4Or5) {
  const Matrix3 c = Rec709ToXyz();
  Matrix3 doubled = c;
  for (float& v : doubled) v *= 2.0f;
  // The high matrix is twice the low one, so a low weight of f scales the result by f + 2 * (1 -
  // f): 1 at 2856 K and 2 at 6500 K.
  SyntheticCamera camera(kIdentity3, kIdentity3, c, doubled);
  Matrix3 out{};
  ASSERT_TRUE(BuildColourMatrix(camera.Model(), 2856, 1, out, nullptr));
  ExpectMatrixNear(out, kIdentity3, 2e-6f, "low illuminant");
  ASSERT_TRUE(BuildColourMatrix(camera.Model(), 1000, 1, out, nullptr));  // clamped to 2000 K
  const float f = MiredWeight(2000, 2856, 6500);
  ExpectMatrixNear(out, Diagonal3x3({f + 2 * (1 - f), f + 2 * (1 - f), f + 2 * (1 - f)}), 2e-5f, "clamped");

  SyntheticCamera generation5(kIdentity3, kIdentity3, c, c, 5);
  EXPECT_TRUE(BuildColourMatrix(generation5.Model(), 5000, 1, out, nullptr));
  SyntheticCamera generation3(kIdentity3, kIdentity3, c, c, 3);
  EXPECT_FALSE(BuildColourMatrix(generation3.Model(), 5000, 1, out, nullptr));
}

TEST(Matrix3, InverseUndoesAndSingularLeavesOutputAlone) {
  const Matrix3 m = {2.0f, 1.0f, 0.0f, 0.5f, 3.0f, 1.0f, 0.0f, -1.0f, 4.0f};
  Matrix3 inverse{};
  ASSERT_TRUE(Invert3x3(inverse, m));
  Matrix3 product{};
  Multiply3x3(product, m, inverse);
  ExpectMatrixNear(product, kIdentity3, 1e-6f, "m x inverse");
  // The output is also the left operand, so writing elements before all are computed would spoil
  // the later ones.
  Multiply3x3(product, product, m);  // aliasing the output
  ExpectMatrixNear(product, m, 1e-5f, "aliased");

  // The first matrix has an inverse on paper, but its determinant is small enough to be refused.
  // In the second, one row is twice another. The nines reveal a write by a refused call.
  const Matrix3 tiny = Diagonal3x3({0.02f, 0.02f, 0.02f});  // determinant 8e-6
  const Matrix3 rankTwo = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  for (const Matrix3& singular : {tiny, rankTwo}) {
    Matrix3 untouched = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(Invert3x3(untouched, singular));
    EXPECT_EQ(untouched, (Matrix3{9, 9, 9, 9, 9, 9, 9, 9, 9}));
  }
}

}  // namespace
}  // namespace kestrix
