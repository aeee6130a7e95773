#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "colour/tone_curve.h"

namespace kestrix {
namespace {

// Contrast 1 through the pivot at its own level: the line y = x, and both
// corners collapse onto it.
constexpr ToneCurveControls kIdentity = {0.0f, 1.0f, kToneCurvePivot, kToneCurvePivot, 1.0f,
                                         1.0f, 1.0f, 0.5f, 0.5f};

TEST(ToneCurve, NeutralControlsGiveTheIdentity) {
  std::vector<float> out(1024);
  EvaluateToneCurve(out.data(), 1024, kIdentity);
  for (int i = 0; i < 1024; ++i) ASSERT_NEAR(out[i], i / 1023.0f, 2e-5f) << i;
}

TEST(ToneCurve, ApplyingTheIdentityExtrapolatesAlongIt) {
  std::vector<float> values;
  for (float v = -1.0f; v <= 3.0f; v += 0.0625f) values.push_back(v);
  std::vector<float> mapped = values;
  mapped.push_back(NAN);
  ApplyToneCurve(mapped.data(), static_cast<uint32_t>(mapped.size()), kIdentity);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(mapped[i], values[i], 1e-4f) << values[i];
  EXPECT_TRUE(std::isnan(mapped.back()));
}

// Outside [0, 1] each value continues from the table's end along the corner
// tangent: (distance past the end x rise) / run, in that order.
TEST(ToneCurve, ExtrapolationMultipliesByTheRiseBeforeDividingByTheRun) {
  const ToneCurveControls cases[] = {
      {0.0f, 1.0f, kToneCurvePivot, 0.40900773f, 1.4f, 1.8f, 0.6f, 0.5f, 0.5f},
      {0.1f, 0.9f, kToneCurvePivot, 0.3f, 0.7f, 0.6f, 1.5f, 0.8f, 0.3f},
  };
  for (const ToneCurveControls& c : cases) {
    const ToneCurveShape shape = BuildToneCurveShape(c);
    std::vector<float> table(1024);
    SampleToneCurve(shape, table.data(), 1024);
    ASSERT_GT(1.0f - shape.highCorner.x, 1e-6f);
    ASSERT_GT(shape.lowCorner.x, 1e-6f);
    for (float v = -2.0f; v <= 8.0f; v += 1.0f / 256.0f) {
      if (v >= 0.0f && v < 1.0f) continue;
      const float expected =
          v >= 1.0f ? table[1023] + (v - 1.0f) * (table[1023] - shape.highCorner.y) / (1.0f - shape.highCorner.x)
                    : table[0] + v * (shape.lowCorner.y - table[0]) / shape.lowCorner.x;
      float mapped = v;
      ApplyToneCurve(&mapped, 1, c);
      ASSERT_EQ(mapped, expected) << "contrast " << c.contrast << " at " << v;
    }
  }
}

TEST(ToneCurve, SingleSampleWritesOnlyTheBlackEnd) {
  ToneCurveControls raised = kIdentity;
  raised.blackLevel = 0.1f;
  float out[2] = {-7.0f, -7.0f};
  EvaluateToneCurve(out, 1, raised);
  EXPECT_FLOAT_EQ(out[0], BuildToneCurveShape(raised).lowStart.y);
  EXPECT_GE(out[0], 0.1f);
  EXPECT_EQ(out[1], -7.0f);
}

// Shapes across the control ranges: each sampled curve rises monotonically
// from its black end to its white end, stays within them and has no steps
// where the corners hand over to the line.
TEST(ToneCurve, ShapesAreMonotonicBoundedAndContinuous) {
  const ToneCurveControls cases[] = {
      {0.0f, 1.0f, kToneCurvePivot, 0.40900773f, 1.4f, 1.8f, 0.6f, 0.5f, 0.5f},
      {0.0f, 1.0f, kToneCurvePivot, 0.40900773f, 1.58f, 1.25f, 1.0f, 0.7f, 0.7f},
      {0.0f, 1.0f, kToneCurvePivot, 0.5f, 0.5f, 0.2f, 1.2f, 0.0f, 1.0f},
      {0.1f, 0.9f, kToneCurvePivot, 0.3f, 1.99f, 2.0f, 0.0f, 1.0f, 0.0f},
      {-0.2f, 1.5f, kToneCurvePivot, 0.6f, 0.002f, 0.002f, 1.998f, 0.65f, 0.55f},
      {0.0f, 1.0f, 0.0f, 0.5f, 1.2f, 1.0f, 1.0f, 0.5f, 0.5f},
      {0.0f, 1.0f, 1.0f, 0.5f, 1.2f, 1.0f, 1.0f, 0.5f, 0.5f},
      {0.5f, 0.2f, kToneCurvePivot, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f},  // white below black: flat
  };
  for (const ToneCurveControls& c : cases) {
    const ToneCurveShape shape = BuildToneCurveShape(c);
    std::vector<float> out(1024);
    SampleToneCurve(shape, out.data(), 1024);
    const float maxStep = 0.02f + 1.01f * shape.slope / 1023.0f;
    for (int i = 1; i < 1024; ++i) {
      ASSERT_GE(out[i], out[i - 1] - 1e-6f) << "contrast " << c.contrast << " at " << i;
      ASSERT_LE(out[i] - out[i - 1], maxStep) << "contrast " << c.contrast << " at " << i;
    }
    EXPECT_FLOAT_EQ(out[0], shape.lowStart.y);
    EXPECT_NEAR(out[1023], shape.highEnd.y, 1e-5f);
    EXPECT_GE(out[0], std::fmax(-1.0f, std::fmin(c.blackLevel, 1.0f)) - 1e-6f);
  }
}

TEST(ToneCurve, MidpointAndContrastShapeTheLine) {
  ToneCurveControls c = kIdentity;
  c.midpoint = 0.5f;
  c.contrast = 1.5f;  // above 1 the slope is 1 / (2 - c)
  const ToneCurveShape shape = BuildToneCurveShape(c);
  EXPECT_FLOAT_EQ(shape.slope, 2.0f);
  std::vector<float> out(1024);
  SampleToneCurve(shape, out.data(), 1024);
  const int pivot = static_cast<int>(kToneCurvePivot * 1023.0f);
  EXPECT_NEAR(out[pivot], 0.5f + 2.0f * (pivot / 1023.0f - kToneCurvePivot), 1e-5f);
}

}  // namespace
}  // namespace kestrix
