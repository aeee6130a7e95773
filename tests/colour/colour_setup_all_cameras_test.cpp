#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "colour/colour_setup_builder.h"
#include "colour/film_curve.h"
#include "colour/gamma_lut.h"
#include "colour_setup_test_keys.h"

namespace kestrix {
namespace {

using colour_test::AllCameraChoices;
using colour_test::CameraChoice;
using colour_test::IsoEntriesOf;
using colour_test::KeyFor;

// Every built-in camera, variant and generation builds every gamma, with and
// without highlight recovery, into a finite curve that never falls (beyond
// rounding).
TEST(ColourSetupAllCameras, EveryGammaBuildsAFiniteMonotonicCurve) {
  const std::vector<CameraChoice> cameras = AllCameraChoices();
  ASSERT_GE(cameras.size(), 80u);
  auto setup = std::make_unique<ColourSetup>();
  for (const CameraChoice& camera : cameras) {
    const std::vector<const IsoEntry*> entries = IsoEntriesOf(camera.model);
    ASSERT_FALSE(entries.empty()) << camera.Name();
    ToneCurveParameters extended{};
    ASSERT_TRUE(GetDefaultToneCurve(extended, kGammaExtendedVideo, camera.cameraType, camera.generation, {}))
        << camera.Name();
    for (const IsoEntry* entry : {entries.front(), entries.back()}) {
      for (uint32_t gamma = 0; gamma <= kGammaLogC4; ++gamma) {
        for (uint16_t recovery : {0, 1}) {
          for (uint16_t videoBlack : {0, 1}) {
            if (videoBlack && gamma != kGammaCustom) continue;
            ColourSetupKey key = KeyFor(camera, *entry, gamma, 2);
            key.highlightRecovery = recovery;
            if (gamma == kGammaCustom) {
              key.toneCurveContrast = extended.contrast;
              key.toneCurveSaturation = extended.saturation;
              key.toneCurveMidpoint = extended.midpoint;
              key.toneCurveHighlights = extended.highlights;
              key.toneCurveShadows = extended.shadows;
              key.toneCurveBlackLevel = extended.blackLevel;
              key.toneCurveWhiteLevel = extended.whiteLevel;
              key.toneCurveVideoBlackLevel = videoBlack;
            }
            const std::string what = camera.Name() + " ISO " + std::to_string(entry->iso) + " gamma " +
                                     std::to_string(gamma) + (recovery ? " with recovery" : "");
            ASSERT_TRUE(BuildColourSetup(*setup, key)) << what;
            // The PQ encoding raises its ratio to the 78.84th power, which turns
            // one rounding step of the ratio into a few hundred-thousandths; the published
            // L-Log constants step down by 9e-4 where its log segment begins.
            const float slack = gamma == kGammaPq ? 3e-5f : gamma == kGammaLLog ? 1e-3f : 0.0f;
            for (size_t i = 0; i < kCurveLutSize; ++i) {
              ASSERT_TRUE(std::isfinite(setup->curveLut[i])) << what << " entry " << i;
              if (i > 0) {
                ASSERT_GE(setup->curveLut[i] + slack, setup->curveLut[i - 1]) << what << " entry " << i;
              }
            }
            for (int m = 0; m < 9; ++m) ASSERT_TRUE(std::isfinite(setup->colourMatrix[m])) << what;
            for (float g : setup->whiteBalanceGains) ASSERT_TRUE(std::isfinite(g) && g >= 1.0f) << what;
          }
        }
      }
    }
  }
}

// The generation-4 film curve's solver settles for every ISO row a camera
// can select: toe and log segment meet smoothly, grey stays on its code and,
// at the base ISO, the clip level reaches the white code.
TEST(ColourSetupAllCameras, FilmCurveSolverConvergesForEveryIsoRow) {
  for (const CameraChoice& camera : AllCameraChoices()) {
    const SensorModelData& s = *camera.model.Sensor();
    if (s.generation >= 5) continue;
    const FilmCurveCodes own{s.filmBlackCode, s.filmGreyCode, s.filmWhiteCode, s.filmBaseIso, s.filmClipScale,
                             s.filmIsoExponent};
    FilmCurveCodes videoBlack = own;
    videoBlack.blackCode = kVideoBlackFilmCode;
    for (const FilmCurveCodes& codes : {own, videoBlack}) {
      const float clip = codes.baseIso / 1600.0f * 64.0f * codes.clipScale;
      const FilmCurveParameters base = SolveFilmCurveParameters(codes, codes.baseIso);
      EXPECT_NEAR(base.scale * log10f(clip + base.offset) + base.level, codes.whiteCode / 1024.0f, 1e-4f)
          << camera.Name();
      for (const IsoEntry* entry : IsoEntriesOf(camera.model)) {
        const uint32_t rowIso = s.isoGainRows[entry->isoGainRow].iso;
        const FilmCurveParameters p = SolveFilmCurveParameters(codes, rowIso);
        const std::string what = camera.Name() + " row ISO " + std::to_string(rowIso);
        ASSERT_TRUE(std::isfinite(p.slope) && std::isfinite(p.scale) && std::isfinite(p.offset) &&
                    std::isfinite(p.level))
            << what;
        ASSERT_GT(p.slope, 0.0f) << what;
        ASSERT_GT(p.scale, 0.0f) << what;
        const float toeEnd = 1.0f / 36.0f;
        EXPECT_NEAR(toeEnd * p.slope + p.black, p.scale * log10f(toeEnd + p.offset) + p.level, 1e-5f) << what;
        EXPECT_NEAR(p.slope, p.scale / ((toeEnd + p.offset) * logf(10.0f)), 1e-3f * p.slope) << what;
        EXPECT_NEAR(p.scale * log10f(1.0f + p.offset) + p.level, codes.greyCode / 1024.0f, 1e-5f) << what;
      }
    }
  }
}

}  // namespace
}  // namespace kestrix
