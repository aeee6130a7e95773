/*
 * Builds gamma tables for made-up generation 4 and 5 sensors and checks sampled entries. The
 * linear table is held to a closed formula, and its entries then serve as input to the transfer
 * and film curves that give the expected values for other gammas. The fixture's Build overwrites
 * one shared set-up on each call, so a table needed for a comparison is first copied into a second
 * set-up. Two plain tests at the end cover default tone curves and the gamut compression setting.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "colour/film_curve.h"
#include "colour/gamma_lut.h"
#include "colour/transfer_functions.h"
#include "colour_setup_test_keys.h"

namespace kestrix {
namespace {

constexpr IsoGainRow kRows[] = {{1.0f, 800, 7200.0f}, {2.0f, 1600, 7200.0f}};
constexpr GammaSaturation kGen4Saturations[] = {{0, 1.0f}, {1, 1.15f}, {2, 1.15f}};

SensorModelData Gen4Sensor() {
  SensorModelData s{};
  s.generation = 4;
  s.filmWhiteCode = 1000.0f;
  s.filmBaseIso = 800;
  s.filmIsoExponent = 0.3f;
  s.blackLevelOut = 2048;
  s.blackLevelIn = 2048;
  s.filmBlackCode = 95;
  s.filmGreyCode = 420;
  s.levelBits = 15;
  s.filmClipScale = 1.0f;
  s.extVideoBlackLevel = 0.0f;
  s.extVideoWhiteLevel = 1.0f;
  s.extVideoContrast = 1.4f;
  s.extVideoShadows = 1.8f;
  s.extVideoHighlights = 0.6f;
  s.lowCornerBlend = 0.5f;
  s.highCornerBlend = 0.5f;
  s.defaultSaturations = kGen4Saturations;
  s.isoGainRows = kRows;
  s.whiteLevel = 65535;
  return s;
}

SensorModelData Gen5Sensor() {
  // Clears four inputs of the generation 4 film solver, so the generation 5 tests run with none of
  // them set. The black and grey codes stay at 95 and 420.
  SensorModelData s = Gen4Sensor();
  s.generation = 5;
  s.filmWhiteCode = 0.0f;
  s.filmBaseIso = 0;
  s.filmIsoExponent = 0.0f;
  s.filmClipScale = 0.0f;
  return s;
}

ColourSetupKey KeyForGamma(uint32_t gamma) {
  ColourSetupKey key = PlaceholderColourSetupKey();
  key.gamma = gamma;
  colour_test::SetNeutralToneCurve(key);
  return key;
}

class GammaLut : public ::testing::Test {
 protected:
  // Builds with the given saturation already in the record, as the set-up builder leaves it.
  const float* Build(const SensorModelData& sensor, const ColourSetupKey& key, uint32_t step = 1,
                     uint32_t rowIso = 800, float saturation = 1.0f) {
    // The video gammas choose their range from this value, so it must be set before the build. The
    // returned pointer aims into setup, and the next call replaces what it shows.
    setup->saturation = saturation;
    EXPECT_TRUE(BuildGammaLut(*setup, sensor, key, step, rowIso));
    return setup->curveLut;
  }
  std::unique_ptr<ColourSetup> setup = std::make_unique<ColourSetup>();
  std::unique_ptr<ColourSetup> other = std::make_unique<ColourSetup>();
};

TEST_F(GammaLut, LinearIsTheNormalisedRamp) {
  const SensorModelData s = Gen4Sensor();
  // Entry i stands for input code i * step. With step 8, entry 32767 is code 262136 and must still
  // follow the line, to about 9.09, past the white level of 65535.
  for (uint32_t step : {1u, 8u}) {
    const float* lut = Build(s, KeyForGamma(kGammaLinear), step);
    for (uint32_t i : {0u, 1u, 256u, 2048u, 9000u, 32767u}) {
      const float expected = (static_cast<float>(i * step) - 2048.0f) * 0.18f / (7200.0f - 2048.0f);
      EXPECT_FLOAT_EQ(lut[i], expected) << "step " << step << " entry " << i;
    }
    // The index is 7200 for step 1 and 900 for step 8, both input code 7200. The tolerance equals
    // eight codes of the ramp.
    EXPECT_NEAR(lut[(7200 + step - 1) / step], 0.18f, 0.18f * 8 / 5152.0f) << "grey lands at 0.18";
  }
}

TEST_F(GammaLut, ExposureAndIsoRowScaleTheRamp) {
  const SensorModelData s = Gen4Sensor();
  const float* base = Build(s, KeyForGamma(kGammaLinear));
  std::copy(base, base + kCurveLutSize, other->curveLut);
  ColourSetupKey brighter = KeyForGamma(kGammaLinear);
  brighter.exposure = 1.0f;
  const float* exposed = Build(s, brighter);
  // One unit of exposure doubles the ramp exactly. This loop must finish before the next Build,
  // because exposed and higherIso point at the same table.
  for (uint32_t i = 0; i < kCurveLutSize; i += 97) ASSERT_EQ(exposed[i], 2.0f * other->curveLut[i]) << i;
  const float* higherIso = Build(s, KeyForGamma(kGammaLinear), 1, 1600);
  for (uint32_t i = 0; i < kCurveLutSize; i += 97) ASSERT_FLOAT_EQ(higherIso[i], 2.0f * other->curveLut[i]) << i;
}

TEST_F(GammaLut, GammaAbove15IsRefused) {
  EXPECT_FALSE(BuildGammaLut(*setup, Gen4Sensor(), KeyForGamma(16), 1, 800));
  // Read as a signed number this would be -1 and pass a check against 15.
  EXPECT_FALSE(BuildGammaLut(*setup, Gen4Sensor(), KeyForGamma(0xFFFFFFFFu), 1, 800));
}

TEST_F(GammaLut, VideoRangeUnlessSaturationIsExactlyOne) {
  const SensorModelData s = Gen4Sensor();
  for (uint32_t gamma : {kGammaVideo, kGammaExtendedVideo, kGammaCustom}) {
    const float* full = Build(s, KeyForGamma(gamma));
    std::copy(full, full + kCurveLutSize, other->curveLut);
    // NaN is unequal to 1, so it must select the compressed range just as 1.15 does. There a
    // full-range 0 becomes 0.0627451 and 1 becomes about 0.9215686.
    for (float saturation : {1.15f, NAN}) {
      const float* video = Build(s, KeyForGamma(gamma), 1, 800, saturation);
      for (uint32_t i = 0; i < kCurveLutSize; i += 101) {
        ASSERT_EQ(video[i], other->curveLut[i] * 0.85882354f + 0.0627451f) << "gamma " << gamma << " at " << i;
      }
    }
  }
  // Only these three are compressed.
  const float* rec709 = Build(s, KeyForGamma(kGammaRec709), 1, 800, 1.15f);
  EXPECT_FLOAT_EQ(rec709[2048], 0.0f);
}

TEST_F(GammaLut, VideoFollowsTheSensorGeneration) {
  const struct {
    SensorModelData sensor;
    float (*curve)(float);
  } cases[] = {{Gen4Sensor(), transfer::VideoGen4}, {Gen5Sensor(), transfer::VideoGen5}};
  for (const auto& c : cases) {
    const float* linear = Build(c.sensor, KeyForGamma(kGammaLinear));
    std::copy(linear, linear + kCurveLutSize, other->curveLut);
    // Saturation stays at its default of 1, so the table keeps the full range and must equal the
    // curve's own result exactly.
    const float* video = Build(c.sensor, KeyForGamma(kGammaVideo));
    for (uint32_t i = 0; i < kCurveLutSize; i += 37) {
      ASSERT_EQ(video[i], c.curve(other->curveLut[i])) << "generation " << c.sensor.generation << " at " << i;
    }
  }
}

// With neutral controls the tone curve is the identity, so the custom gamma
// shows the film base curve it starts from.
TEST_F(GammaLut, CustomGammaStartsFromTheFilmCurveWithTheChosenBlack) {
  for (const SensorModelData& sensor : {Gen4Sensor(), Gen5Sensor()}) {
    SensorModelData videoBlack = sensor;
    // The custom gamma takes video black from its key, while the film gamma takes it from the
    // sensor's black code. The reference for black 1 therefore needs a changed copy of the sensor.
    videoBlack.filmBlackCode = kVideoBlackFilmCode;
    for (uint16_t black : {0, 1}) {
      ColourSetupKey custom = KeyForGamma(kGammaCustom);
      custom.toneCurveVideoBlackLevel = black;
      const float* lut = Build(sensor, custom);
      std::copy(lut, lut + kCurveLutSize, other->curveLut);
      const float* film = Build(black ? videoBlack : sensor, KeyForGamma(kGammaFilm));
      for (uint32_t i = 0; i < kCurveLutSize; i += 53) {
        ASSERT_NEAR(other->curveLut[i], film[i], 2e-5f)
            << "generation " << sensor.generation << " video black " << black << " at " << i;
      }
    }
  }
}

TEST_F(GammaLut, FilmCurveVariantsBySensor) {
  // Generation 5 with black code 64 takes the video-black curve.
  SensorModelData gen5 = Gen5Sensor();
  gen5.filmBlackCode = kVideoBlackFilmCode;
  const float* lut = Build(gen5, KeyForGamma(kGammaFilm));
  // Entry 0 lies below the black level, at a linear value of about -0.0716.
  EXPECT_FLOAT_EQ(lut[0], transfer::FilmGen5((0.0f - 2048.0f) * 0.18f / 5152.0f, true));
  EXPECT_NEAR(lut[2048], 0.0f, 1e-7f);

  // Generation 4 solves its parameters for the ISO row.
  const SensorModelData gen4 = Gen4Sensor();
  // These codes repeat the film values in Gen4Sensor and must change with them. The linear
  // reference uses the 1600 row too, since the film curve is applied to that row's ramp.
  const FilmCurveParameters p = SolveFilmCurveParameters({95, 420, 1000.0f, 800, 1.0f, 0.3f}, 1600);
  const float* linear = Build(gen4, KeyForGamma(kGammaLinear), 1, 1600);
  std::copy(linear, linear + kCurveLutSize, other->curveLut);
  lut = Build(gen4, KeyForGamma(kGammaFilm), 1, 1600);
  for (uint32_t i = 0; i < kCurveLutSize; i += 41) ASSERT_EQ(lut[i], EvaluateFilmCurveGen4(p, other->curveLut[i])) << i;
}

TEST(ToneCurveDefaults, FilmAndCustomAnswerWithoutACameraOthersRefuse) {
  ToneCurveParameters out{};
  const ToneCurveParameters custom{1.2f, 0.9f, 0.4f, 0.8f, 1.1f, 0.05f, 0.95f, 1};
  // Film ignores the custom record: contrast comes back as 1 although custom holds 1.2.
  EXPECT_TRUE(GetDefaultToneCurve(out, kGammaFilm, 1, 4, custom));
  EXPECT_EQ(out.contrast, 1.0f);
  EXPECT_EQ(out.midpoint, kToneCurvePivot);
  EXPECT_EQ(out.whiteLevel, 1.0f);
  EXPECT_EQ(out.videoBlackLevel, 0);
  EXPECT_TRUE(GetDefaultToneCurve(out, kGammaCustom, 0, 0, custom));
  EXPECT_EQ(std::memcmp(&out, &custom, sizeof out), 0);
  for (uint32_t gamma : {1u, 4u, 6u, 15u, 16u}) {
    EXPECT_FALSE(GetDefaultToneCurve(out, gamma, 1, 4, custom)) << gamma;
  }
  EXPECT_FALSE(GetDefaultToneCurve(out, kGammaExtendedVideo, 0, 4, custom)) << "camera 0 has no variant";
}

TEST(GamutCompression, ResolvesByGeneration) {
  // Settings 1 and 0 force the result, -1 leaves it to the generation, with 4 off and 5 and 6 on,
  // and 2 counts as off even at generation 5.
  const struct {
    int32_t setting;
    uint16_t generation;
    bool on;
  } cases[] = {{1, 4, true}, {0, 5, false}, {-1, 4, false}, {-1, 5, true}, {-1, 6, true}, {2, 5, false}};
  for (const auto& c : cases) EXPECT_EQ(ResolveGamutCompressionEnable(c.setting, c.generation), c.on);
}

}  // namespace
}  // namespace kestrix
