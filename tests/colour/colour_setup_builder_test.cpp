/*
 * Builds colour set-ups from keys for a few built-in cameras and compares the resulting fields
 * with the camera data, with separately computed gains and matrices, or with a second build. Most
 * tests start from one neutral key and change only the settings under test. The fixture's two
 * records let a test hold two results side by side, but each new build into a record replaces what
 * earlier references to it show.
 */
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "colour/colour_matrix.h"
#include "colour/colour_setup_builder.h"
#include "colour/gamma_lut.h"
#include "colour/white_balance.h"
#include "colour_setup_test_keys.h"

namespace kestrix {
namespace {

// Camera types of the built-in data with the properties these tests need.
constexpr uint32_t kPlainCamera = 1;        // ladder of ISOs, white balance and highlight recovery free
constexpr uint32_t kPreBalancedCamera = 26;  // variant 1 white-balance locked, variant 2 adjustable
constexpr uint32_t kLowBlackCamera = 17;     // output black 80, input black 512
constexpr uint32_t kBlendCamera = 30;        // variant with chroma blending

// Starts from the placeholder key and sets a linear gamma and a neutral tone curve, so a test's
// own changes stand out. Variants count from 1, hence the default. The as-shot white balance keeps
// the placeholder's values unless a test sets it.
ColourSetupKey Key(uint32_t camera, uint16_t generation, uint32_t iso = 800, float gain = 1.0f, uint32_t variant = 1) {
  ColourSetupKey key = PlaceholderColourSetupKey();
  key.cameraType = camera;
  key.cameraVariant = variant;
  key.colorScienceGen = generation;
  key.whiteBalanceKelvin = 5600;
  key.whiteBalanceTint = 0;
  key.gamma = kGammaLinear;
  key.gamut = 2;
  key.iso = iso;
  key.analogGain = gain;
  colour_test::SetNeutralToneCurve(key);
  return key;
}

class ColourSetupBuilder : public ::testing::Test {
 protected:
  // Returns the target record so that a build can be used inside an expression. The check is
  // EXPECT because ASSERT needs a function returning void; after a failed build the caller still
  // gets the record and its later checks run on it.
  ColourSetup& Build(const ColourSetupKey& key, ColourSetup& into) {
    EXPECT_TRUE(BuildColourSetup(into, key));
    return into;
  }
  std::unique_ptr<ColourSetup> a = std::make_unique<ColourSetup>();
  std::unique_ptr<ColourSetup> b = std::make_unique<ColourSetup>();
};

TEST_F(ColourSetupBuilder, CopiesLevelsAndTheGainStage) {
  // The gain is 2^(20/6), which is gain step 20, and selects the camera's second stage, stages[1].
  const ColourSetup& s = Build(Key(kPlainCamera, 4, 1600, 10.0793684f), *a);
  const CameraModel model = LookupCameraModel(kPlainCamera, 1, 4);
  const AnalogGainStage& stage = model.Sensor()->stages[1];
  EXPECT_EQ(s.chromaPattern, model.Sensor()->chromaPattern);
  EXPECT_EQ(std::memcmp(s.blackModelLinear, stage.blackLinear, sizeof s.blackModelLinear), 0);
  EXPECT_EQ(std::memcmp(s.blackModelQuadratic, stage.blackQuadratic, sizeof s.blackModelQuadratic), 0);
  EXPECT_EQ(s.blackModelReference, static_cast<float>(stage.blackReference));
  EXPECT_FLOAT_EQ(s.blackAtReference, 1024.0f) << "the black models meet the 16-bit black at the reference";
  EXPECT_EQ(s.stageCode, stage.stageCode);
  EXPECT_EQ(s.stageWhiteLevel, static_cast<float>(stage.whiteLevel));
  EXPECT_EQ(s.inputBlackLevel, 1024u);
  EXPECT_EQ(s.outputBlackLevel, 1024u);
  EXPECT_EQ(s.whiteLevel, model.Sensor()->whiteLevel);
  EXPECT_EQ(s.satCompThreshold, 4.0f / 7.0f);
  EXPECT_EQ(s.satCompRange, 3.0f * model.Sensor()->satCompLevel);
  EXPECT_EQ(s.satCompLimit, 0.71875f);
  EXPECT_EQ(s.satCompOffset, 0.0f);
  EXPECT_EQ(s.requestedGamut, 2u);
  EXPECT_EQ(s.generation, 4);
  EXPECT_EQ(s.chromaBlend, 0);
  for (float v : s.reservedLut) ASSERT_EQ(v, 0.0f);

  const ColourSetup& low = Build(Key(kLowBlackCamera, 5, 640), *b);
  // The record holds black levels at twice the camera data's figures: output black 80 becomes 160
  // and input black 512 becomes 1024.
  EXPECT_EQ(low.outputBlackLevel, 160u);
  EXPECT_EQ(low.inputBlackLevel, 1024u);
  EXPECT_EQ(Build(Key(kBlendCamera, 5), *b).chromaBlend, 1);
}

// With recovery the index scale drops from 1/2 to 1/16 and the shift grows from 1 to 4, so both
// forms of the index agree and one curve entry spans eight of the plain ones.
TEST_F(ColourSetupBuilder, HighlightRecoveryStepsTheCurveByEightCodes) {
  ColourSetupKey key = Key(kPlainCamera, 5);
  const ColourSetup& plain = Build(key, *a);
  EXPECT_EQ(plain.highlightRecovery, 0);
  EXPECT_EQ(plain.curveIndexScale, 0.5f);
  EXPECT_EQ(plain.curveIndexShift, 1u);
  key.highlightRecovery = 1;
  const ColourSetup& recovered = Build(key, *b);
  EXPECT_EQ(recovered.highlightRecovery, 1);
  EXPECT_EQ(recovered.curveIndexScale, 0.0625f);
  EXPECT_EQ(recovered.curveIndexShift, 4u);
  // Entry 7 with recovery must equal plain entry 56. The loop stops at an eighth of the table
  // because 8 * i has to stay inside the plain curve.
  for (uint32_t i = 0; i < kCurveLutSize / 8; i += 7) ASSERT_EQ(recovered.curveLut[i], plain.curveLut[8 * i]) << i;

  // A pre-balanced camera forbids it whatever the key asks.
  ColourSetupKey baked = Key(kPreBalancedCamera, 5);
  baked.highlightRecovery = 1;
  const ColourSetup& refused = Build(baked, *b);
  EXPECT_EQ(refused.highlightRecovery, 0);
  EXPECT_EQ(refused.curveIndexScale, 0.5f);
  EXPECT_EQ(refused.curveIndexShift, 1u);
}

TEST_F(ColourSetupBuilder, WhiteBalanceGainsByCameraKind) {
  const struct {
    uint32_t kelvin;
    int16_t tint;
  } settings[] = {{3200, 0}, {5600, 25}, {9000, -40}};
  for (const auto& wb : settings) {
    ColourSetupKey key = Key(kPlainCamera, 4);
    key.whiteBalanceKelvin = wb.kelvin;
    key.whiteBalanceTint = wb.tint;
    // For a camera with free white balance the gains must arrive bit for bit as
    // ComputeWhiteBalanceGains returns them, which is why memcmp is used without a tolerance.
    const Vector3 expected = ComputeWhiteBalanceGains(LookupCameraModel(kPlainCamera, 1, 4), wb.kelvin, wb.tint);
    const ColourSetup& s = Build(key, *a);
    EXPECT_EQ(std::memcmp(s.whiteBalanceGains, expected.data(), sizeof s.whiteBalanceGains), 0) << wb.kelvin;

    ColourSetupKey locked = Key(kPreBalancedCamera, 5, 800, 1.0f, 1);
    locked.whiteBalanceKelvin = wb.kelvin;
    locked.whiteBalanceTint = wb.tint;
    // This build overwrites the record that s refers to, so the plain camera's gains have to be
    // checked before it.
    const ColourSetup& l = Build(locked, *a);
    EXPECT_EQ(l.whiteBalanceGains[0], 1.0f);
    EXPECT_EQ(l.whiteBalanceGains[1], 1.0f);
    EXPECT_EQ(l.whiteBalanceGains[2], 1.0f);
  }
}

// The material already carries the as-shot balance, so the gains are the requested ones divided by
// the as-shot ones. An as-shot temperature of 0 gives unity gains, as does a request equal to the
// as-shot setting; a difference in tint alone is enough to change them.
TEST_F(ColourSetupBuilder, PreBalancedCameraAppliesOnlyTheChangeFromAsShot) {
  const CameraModel model = LookupCameraModel(kPreBalancedCamera, 2, 5);
  ASSERT_FALSE(model.IsWhiteBalanceLocked());
  ColourSetupKey key = Key(kPreBalancedCamera, 5, 800, 1.0f, 2);
  key.whiteBalanceKelvin = 3200;
  key.whiteBalanceTint = 10;
  const struct {
    uint32_t asShotKelvin;
    int16_t asShotTint;
    bool unity;
  } cases[] = {{0, 0, true}, {3200, 10, true}, {3200, 0, false}, {6500, 10, false}};
  for (const auto& c : cases) {
    key.asShotKelvin = c.asShotKelvin;
    key.asShotTint = c.asShotTint;
    const ColourSetup& s = Build(key, *a);
    EXPECT_EQ(s.whiteBalanceGains[1], 1.0f) << c.asShotKelvin;
    if (c.unity) {
      EXPECT_EQ(s.whiteBalanceGains[0], 1.0f) << c.asShotKelvin;
      EXPECT_EQ(s.whiteBalanceGains[2], 1.0f) << c.asShotKelvin;
      continue;
    }
    const Vector3 requested = ComputeWhiteBalanceGains(model, 3200, 10);
    const Vector3 asShot = ComputeWhiteBalanceGains(model, c.asShotKelvin, c.asShotTint);
    // Dividing by the green ratio keeps green at exactly 1. If red's ratio were 1.5 and green's
    // 1.2, the red gain would be 1.25.
    const float g = requested[1] / asShot[1];
    EXPECT_FLOAT_EQ(s.whiteBalanceGains[0], requested[0] / asShot[0] / g);
    EXPECT_FLOAT_EQ(s.whiteBalanceGains[2], requested[2] / asShot[2] / g);
    EXPECT_NE(s.whiteBalanceGains[0], 1.0f);
  }
}

TEST_F(ColourSetupBuilder, Generation5VideoOnTheCameraGamutUsesRec709) {
  ColourSetupKey key = Key(kPlainCamera, 5);
  key.gamma = kGammaVideo;
  key.gamut = 0;
  const ColourSetup& video = Build(key, *a);
  // Only the matrix is replaced: the record still reports gamut 0 as requested, although its
  // matrix equals the one built for gamut 1.
  EXPECT_EQ(video.requestedGamut, 0u);
  key.gamut = 1;
  EXPECT_EQ(Build(key, *b).colourMatrix, video.colourMatrix);

  ColourSetupKey gen4 = Key(kPlainCamera, 4);
  gen4.gamma = kGammaVideo;
  gen4.gamut = 0;
  const ColourSetup& own = Build(gen4, *a);
  gen4.gamut = 1;
  EXPECT_NE(Build(gen4, *b).colourMatrix, own.colourMatrix) << "generation 4 keeps its own gamut";
}

// A setting of -1 leaves the choice to the generation, off for 4 and on for 5, while 0 and 1
// override it either way.
TEST_F(ColourSetupBuilder, GamutCompressionFollowsTheSettingAndGeneration) {
  const struct {
    uint16_t generation;
    int32_t setting;
    bool on;
  } cases[] = {{4, -1, false}, {5, -1, true}, {4, 1, true}, {5, 0, false}};
  for (const auto& c : cases) {
    ColourSetupKey key = Key(kPlainCamera, c.generation);
    key.gamutCompressionEnable = c.setting;
    const ColourSetup& s = Build(key, *a);
    EXPECT_EQ(s.gamutCompression, c.on ? 1 : 0);
    if (!c.on) {
      // With compression off, the second matrix is an exact copy of the first, so using either one
      // gives the same colours.
      EXPECT_EQ(std::memcmp(&s.colourMatrix, &s.compressedColourMatrix, sizeof s.colourMatrix), 0);
      continue;
    }
    // The compressed matrix desaturates in output space.
    Matrix3 expected{};
    Multiply3x3(expected, DesaturationMatrix(s.satCompLimit), s.colourMatrix);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.compressedColourMatrix[i], expected[i], 1e-5f);
  }
}

TEST_F(ColourSetupBuilder, IsoAndGainResolution) {
  // ISO 1600 belongs to gain step 20; at gain 1 the stage comes from the gain
  // and the ISO row from the first entry with that ISO.
  const ColourSetup& native = Build(Key(kPlainCamera, 4, 1600, 10.0793684f), *a);
  // At gain 1 the ISO 1600 entry for step 20 does not match, yet the build succeeds: the gain
  // alone decides stage 0, and the ISO alone decides the curve.
  const ColourSetup& fallback = Build(Key(kPlainCamera, 4, 1600, 1.0f), *b);
  EXPECT_EQ(native.stageCode, 1);
  EXPECT_EQ(fallback.stageCode, 0);
  EXPECT_EQ(fallback.curveLut[20000], native.curveLut[20000]) << "same ISO row";

  // Gains pick their ISO entry by gain step, round(6 log2 gain), halves away from zero.
  const struct {
    uint32_t iso;
    float gain;
    // Worked through: 0.999 gives -0.009 and rounds to step 0, 10.08 gives 20.0005 and step 20,
    // 12.7 gives step 22, and 40.3174736 gives step 32. Small errors in a stored gain therefore do
    // not change the stage.
    int32_t stageCode;
  } steps[] = {{800, 1.0f, 0}, {800, 0.999f, 0}, {1600, 10.08f, 1}, {8000, 12.7f, 2}, {25600, 40.3174736f, 7}};
  for (const auto& step : steps) {
    EXPECT_EQ(Build(Key(kPlainCamera, 5, step.iso, step.gain), *b).stageCode, step.stageCode) << step.gain;
  }

  std::unique_ptr<ColourSetup> scratch = std::make_unique<ColourSetup>();
  // These keys must make the build return false. For the first, 6 log2 3 is about 9.51 and rounds
  // to step 10, for which the camera has no stage.
  const struct {
    const char* what;
    ColourSetupKey key;
  } failures[] = {
      {"gain without a stage", Key(kPlainCamera, 4, 1600, 3.0f)},
      {"unlisted ISO", Key(kPlainCamera, 4, 1700, 1.0f)},
      {"camera without variants", Key(0, 4)},
      {"placeholder camera", Key(kPlaceholderCameraType, 4)},
      {"variant 0", Key(kPlainCamera, 4, 800, 1.0f, 0)},
      {"variant above the count", Key(kPlainCamera, 4, 800, 1.0f, 2)},
      {"generation 3", Key(kPlainCamera, 3)},
  };
  for (const auto& f : failures) EXPECT_FALSE(BuildColourSetup(*scratch, f.key)) << f.what;
  // Key() always sets the linear gamma, so this case changes its key afterwards. An unknown gamma
  // is reported by the return value, unlike gamut 14 in the cache tests, which throws.
  ColourSetupKey badGamma = Key(kPlainCamera, 4);
  badGamma.gamma = 16;
  EXPECT_FALSE(BuildColourSetup(*scratch, badGamma));
}

TEST_F(ColourSetupBuilder, SaturationFromTheKeyOnlyForTheCustomGamma) {
  const struct {
    uint16_t generation;
    uint32_t gamma;
    float saturation;
  } cases[] = {{4, kGammaVideo, 1.15f}, {4, kGammaFilm, 1.0f}, {5, kGammaExtendedVideo, 1.4f},
               {5, kGammaPq, 1.0f},     {4, kGammaCustom, 0.8f}};
  for (const auto& c : cases) {
    ColourSetupKey key = Key(kPlainCamera, c.generation);
    key.gamma = c.gamma;
    // Every case puts 0.8 in the key, but only the custom gamma may pass it on; the others must
    // show the saturation that belongs to their gamma and generation.
    key.toneCurveSaturation = 0.8f;
    EXPECT_EQ(Build(key, *a).saturation, c.saturation) << "gamma " << c.gamma;
  }
}

}  // namespace
}  // namespace kestrix
