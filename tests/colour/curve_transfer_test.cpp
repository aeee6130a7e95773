#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "colour/film_curve.h"
#include "colour/transfer_constants.h"
#include "colour/transfer_functions.h"

namespace kestrix {
namespace {

int64_t UlpDistance(float a, float b) {
  auto ordered = [](float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? int64_t{INT32_MIN} - i : int64_t{i};
  };
  const int64_t d = ordered(a) - ordered(b);
  return d < 0 ? -d : d;
}

TEST(TransferConstants, MatchTheirPublishedValuesToOneUlp) {
  const TransferConstants& c = GetTransferConstants();
  const struct {
    const char* name;
    float actual;
    float expected;
  } cases[] = {
      {"VideoShoulderSlope", c.videoShoulderSlope, 0.11653426f},
      {"VideoShoulderOffset", c.videoShoulderOffset, 1.0384769f},
      {"OotfScale", c.ootfScale, 59.520847f},
      {"OotfThreshold", c.ootfThreshold, 0.00030149129f},
      {"OotfLinearSlope", c.ootfLinearSlope, 268.66443f},
      {"HundredRoot", c.hundredRoot, 6.8129206f},
      {"OotfUnit", c.ootfUnit, 1.0f},
      {"PqInputScale", c.pqInputScale, 0.01f},
      {"PqLimit", c.pqLimit, 1.0f},
      {"LogC4A", c.logC4A, 2231.8264f},
      {"LogC4S", c.logC4S, 0.11359722f},
      {"LogC4T", c.logC4T, -0.018056994f},
  };
  for (const auto& k : cases) EXPECT_LE(UlpDistance(k.actual, k.expected), 1) << k.name << " = " << k.actual;
}

using Curve = float (*)(float);

float FilmGen5Normal(float x) { return transfer::FilmGen5(x, false); }
float FilmGen5VideoBlack(float x) { return transfer::FilmGen5(x, true); }

// Each curve is evaluated on either side of every branch point: a
// transcription error in one branch's constants shows up as a step.
TEST(TransferFunctions, AreContinuousAtTheirBranchPoints) {
  const struct {
    const char* name;
    Curve curve;
    float at;
    float tolerance;
  } cases[] = {
      // The Rec.709 constants leave a step of 2.5e-4 at the toe.
      {"Video gen 4 toe", transfer::VideoGen4, 0.018f, 3e-4f},
      {"Video gen 4 shoulder", transfer::VideoGen4, 0.72f, 2e-5f},
      {"Video gen 5 toe", transfer::VideoGen5, 0.018f, 3e-4f},
      {"Video gen 5 log", transfer::VideoGen5, 0.12727922f, 5e-5f},
      {"Video gen 5 cubic", transfer::VideoGen5, 1.44f, 2e-5f},
      {"Video gen 5 shoulder", transfer::VideoGen5, 11.52f, 2e-5f},
      {"Film gen 5", FilmGen5Normal, 0.005f, 5e-5f},
      {"Film gen 5 video black", FilmGen5VideoBlack, 0.005f, 5e-5f},
      {"Rec.709", transfer::Rec709, 0.018f, 3e-4f},
      {"HLG", transfer::HybridLogGamma, 1.0f, 2e-6f},
      {"ACEScct", transfer::AcesCct, 0.0078125f, 2e-6f},
      {"V-Log", transfer::VLog, 0.01f, 2e-5f},
      {"Canon Log2", transfer::CanonLog2, 0.0f, 1e-6f},
      {"LogC3", transfer::LogC3, 0.010591f, 2e-5f},
      {"N-Log", transfer::NLog, 0.328f, 2e-4f},
      {"Montrel Intermediate", transfer::MontrelIntermediate, 0.00262409f, 2e-5f},
      // The published L-Log constants drop by 9e-4 where the log segment takes over.
      {"L-Log", transfer::LLog, 0.006f, 1e-3f},
      {"LogC4", transfer::LogC4, GetTransferConstants().logC4T, 1e-5f},
  };
  for (const auto& c : cases) {
    const float below = c.curve(std::nextafter(c.at, -1.0f));
    const float above = c.curve(std::nextafter(c.at, 2.0f));
    EXPECT_NEAR(below, above, c.tolerance) << c.name;
    if (c.curve != transfer::LLog) {
      EXPECT_LE(below, above + 1e-6f) << c.name;
    }
  }
}

TEST(TransferFunctions, GreyLandsOnPublishedCodeValues) {
  const struct {
    const char* name;
    Curve curve;
    float expected;
  } cases[] = {
      {"ACEScct", transfer::AcesCct, 0.4135884f},
      {"V-Log", transfer::VLog, 0.4233114f},
      {"LogC3", transfer::LogC3, 0.3910068f},
      {"LogC4", transfer::LogC4, 0.2783958f},
      {"Rec.709", transfer::Rec709, 0.4090077f},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.curve(0.18f), c.expected, 2e-6f) << c.name;
}

// The cubic segment of the generation-5 video curve scales the powers of
// L = ln x once they are formed; scaling L first rounds about a tenth of the
// inputs differently.
TEST(TransferFunctions, VideoGen5CubicSegmentScalesThePowersOfTheLog) {
  for (float x = 1.44f; x < 11.52f; x += 1.0f / 1024.0f) {
    const float l = logf(x);
    const float cube = l * l * l;
    const float square = l * l;
    const float expected = 0.008849969f * cube - 0.08055327f * square + 0.25080818f * l + 0.7289842f;
    ASSERT_EQ(transfer::VideoGen5(x), expected) << x;
  }
}

TEST(TransferFunctions, HybridLogGammaEdges) {
  EXPECT_FLOAT_EQ(transfer::HybridLogGamma(-12.0f), -sqrtf(3.0f));
  EXPECT_EQ(transfer::HybridLogGamma(0.0f), 0.0f);
  EXPECT_NEAR(transfer::HybridLogGamma(1.0f), 0.5f, 1e-6f);   // e = 1/12
  EXPECT_NEAR(transfer::HybridLogGamma(12.0f), 1.0f, 1e-5f);  // e = 1
}

// Only the top is limited: negative scene values may encode below -1.
TEST(TransferFunctions, PqIsMonotonicKeepsSignAndNeverExceedsOne) {
  EXPECT_EQ(transfer::Pq(0.0f), 0.0f);
  EXPECT_EQ(transfer::Pq(1e9f), 1.0f);
  float previous = -2.0f;
  for (float x = -200.0f; x <= 20000.0f; x = x < 0.0f ? x * 0.9f + 0.001f : x * 1.1f + 0.001f) {
    const float y = transfer::Pq(x);
    ASSERT_LE(y, 1.0f) << x;
    ASSERT_GE(y, previous) << x;
    ASSERT_EQ(y < 0.0f, x < 0.0f) << x;
    previous = y;
  }
  // Scene grey through the OOTF onto a 100-nit display: 5.7 cd/m2, code 0.2573.
  EXPECT_NEAR(transfer::Pq(0.18f), 0.2573f, 2e-4f);
}

// The solved film curve satisfies the conditions it was solved for: the toe
// and the log segment meet with equal slope at x = 0.005, grey sits on the
// grey code and, at the base ISO, the clip level on the white code.
TEST(FilmCurveSolver, MeetsItsConditionsAtTheFixedPoint) {
  const FilmCurveCodes cases[] = {
      {95, 420, 1000.0f, 800, 1.0f, 0.3f},
      {64, 400, 980.0f, 800, 1.1f, 0.25f},
      {96, 460, 1010.0f, 320, 0.9f, 0.0f},
  };
  for (const FilmCurveCodes& codes : cases) {
    const FilmCurveParameters p = SolveFilmCurveParameters(codes, codes.baseIso);
    const float toeEnd = 1.0f / 36.0f;
    const float toeValue = toeEnd * p.slope + p.black;
    const float logValue = p.scale * log10f(toeEnd + p.offset) + p.level;
    EXPECT_NEAR(toeValue, logValue, 1e-5f);
    EXPECT_NEAR(p.slope, p.scale / ((toeEnd + p.offset) * logf(10.0f)), 1e-4f);
    EXPECT_NEAR(p.scale * log10f(1.0f + p.offset) + p.level, codes.greyCode / 1024.0f, 1e-5f);
    const float clip = codes.baseIso / 1600.0f * 64.0f * codes.clipScale;
    EXPECT_NEAR(p.scale * log10f(clip + p.offset) + p.level, codes.whiteCode / 1024.0f, 1e-4f);
    EXPECT_FLOAT_EQ(p.black, codes.blackCode / 1024.0f);
  }
}

TEST(FilmCurveSolver, HigherIsoFlattensTheLogSegmentButKeepsGrey) {
  const FilmCurveCodes codes{95, 420, 1000.0f, 800, 1.0f, 0.3f};
  const FilmCurveParameters base = SolveFilmCurveParameters(codes, 800);
  const FilmCurveParameters high = SolveFilmCurveParameters(codes, 3200);
  EXPECT_FLOAT_EQ(high.scale / base.scale, powf(800.0f / 3200.0f, 0.3f)) << "S is scaled, then held";
  EXPECT_NEAR(EvaluateFilmCurveGen4(high, 0.18f), EvaluateFilmCurveGen4(base, 0.18f), 1e-5f);
  EXPECT_NEAR(EvaluateFilmCurveGen4(base, 0.18f), (420.0f / 1024.0f - 0.0627451f) * 1.1643835f, 1e-5f);
}

}  // namespace
}  // namespace kestrix
