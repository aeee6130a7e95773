/*
 * Builds a tone curve from a straight line and two cubic Bezier corners, then samples it or
 * applies it to values. BuildToneCurveShape does the geometry. SampleToneCurve walks the shape
 * once from left to right and gives each corner its own CornerSolver, because a Bezier yields x
 * and y from t, not y from x. ApplyToneCurve samples into a local table, interpolates inside it
 * and extends the curve beyond 0 and 1.
 */
#include "colour/tone_curve.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

constexpr float kTolerance = 1e-6f;
constexpr int kMaxNewtonIterations = 1000;
constexpr float kMaxNewtonStep = 0.1f;
constexpr uint32_t kLutSamples = 1024;

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

float Distance(Point2 a, Point2 b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return sqrtf(dx * dx + dy * dy);
}

Point2 Lerp(Point2 a, Point2 b, float t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// Where the perpendicular bisector of a-b meets the line of slope k through m,
// unless a-b is flat enough for its own end to serve as the corner.
Point2 CornerPoint(Point2 a, Point2 b, Point2 m, float k, Point2 flatCorner) {
  // The corner is equally far from a and b. For a = (0, 0), b = (0.375, 0.25), m = (0.5, 0.5) and
  // k = 2 it is about (0.259, 0.018), 0.26 from both.
  const float dx = b.x - a.x;
  // A chord too narrow to divide by counts as slope 1, and a flat or falling one returns on the
  // next line, so sigma is positive in the divisions below.
  const float sigma = dx > kTolerance ? (b.y - a.y) / dx : 1.0f;
  if (dx > kTolerance && sigma <= kTolerance) return flatCorner;
  const float mx = (a.x + b.x) / 2.0f;
  const float my = (a.y + b.y) / 2.0f;
  const float qx = (my - m.y + mx / sigma + k * m.x) / (k + 1.0f / sigma);
  return {qx, m.y + k * (qx - m.x)};
}

float Bezier(float p0, float p1, float p2, float p3, float t) {
  const float s = 1.0f - t;
  return s * s * s * p0 + 3.0f * s * s * t * p1 + 3.0f * s * t * t * p2 + t * t * t * p3;
}

float BezierDerivative(float p0, float p1, float p2, float p3, float t) {
  const float s = 1.0f - t;
  return 3.0f * s * s * (p1 - p0) + 6.0f * s * t * (p2 - p1) + 3.0f * t * t * (p3 - p2);
}

// Solves one corner for increasing x, seeding Newton from the two previous
// solutions (the corner's start, t = 0, stands in before the second).
class CornerSolver {
 public:
  CornerSolver(Point2 p0, Point2 p1, Point2 p2, Point2 p3) : p0_(p0), p1_(p1), p2_(p2), p3_(p3) {}

  float YAt(float x) {
    float t;
    if (solved_ == 0) {
      const float span = p3_.x - p0_.x;
      t = span > 0.0f ? (x - p0_.x) / span : 0.0f;
    } else {
      // Evenly spaced x values move t by similar amounts, so the last step is repeated: 0.20 then
      // 0.25 predicts 0.30.
      t = 2.0f * last_ - beforeLast_;
    }
    // The negated tests also stop at once on a NaN, which no step can repair.
    for (int i = 0; i < kMaxNewtonIterations; ++i) {
      const float error = Bezier(p0_.x, p1_.x, p2_.x, p3_.x, t) - x;
      if (!(fabsf(error) >= kTolerance)) break;
      const float derivative = BezierDerivative(p0_.x, p1_.x, p2_.x, p3_.x, t);
      if (!(fabsf(derivative) > kTolerance)) break;
      // Where the curve is nearly flat in t the quotient can be huge, so one step moves t by at
      // most 0.1.
      t -= Clamp(error / derivative, -kMaxNewtonStep, kMaxNewtonStep);
    }
    beforeLast_ = last_;
    last_ = t;
    ++solved_;
    return Bezier(p0_.y, p1_.y, p2_.y, p3_.y, t);
  }

 private:
  Point2 p0_, p1_, p2_, p3_;
  uint32_t solved_ = 0;
  float last_ = 0.0f;
  float beforeLast_ = 0.0f;
};

// floor(position * (count - 1)) as a sample index within [0, count - 1].
uint32_t LastSampleAt(float position, uint32_t count) {
  // With 1024 samples, 0.25 gives 255.75 and so index 255. The range tests come before the cast
  // because converting a float outside the integer's range is undefined; the negated one also
  // sends NaN to 0. The count must be at least 1.
  const float p = floorf(position * static_cast<float>(count - 1));
  if (!(p >= 0.0f)) return 0;
  if (p >= static_cast<float>(count - 1)) return count - 1;
  return static_cast<uint32_t>(p);
}

}  // namespace

ToneCurveShape BuildToneCurveShape(const ToneCurveControls& controls) {
  const float black = Clamp(controls.blackLevel, -1.0f, 1.0f);
  const float white = controls.whiteLevel > 2.0f
                          ? 2.0f
                          : std::max({0.0f, controls.blackLevel, controls.whiteLevel});
  const float pivot = Clamp(controls.pivot, 0.0f, 1.0f);
  const float mid = Clamp(controls.midpoint, 0.0f, 1.0f);
  const float contrast = Clamp(controls.contrast, 0.002f, 1.998f);
  const float shadows = Clamp(controls.shadows, 0.002f, 2.0f);
  const float highlights = Clamp(controls.highlights, 0.0f, 1.998f);
  const float lowBlend = Clamp(controls.lowCornerBlend, 0.0f, 1.0f);
  const float highBlend = Clamp(controls.highCornerBlend, 0.0f, 1.0f);

  ToneCurveShape shape{};
  const Point2 m{pivot, black + (white - black) * mid};
  // Contrast 0.5 gives slope 0.5, and 1.5 gives 1 / 0.5 = 2. The clamp on contrast keeps k above
  // zero for the divisions by k below.
  const float k = contrast <= 1.0f ? contrast : 1.0f / (2.0f - contrast);
  shape.slope = k;

  // Corner handles: where the straight segment hands over to each corner.
  const float d = 1.0f - shadows / 2.0f;
  // l lies on the line, a fraction d of the way from m to where the line meets the black level or
  // x = 0, whichever comes first. With m = (0.5, 0.5), black 0, k = 2 and shadows 1, d is 0.5 and
  // l is (0.375, 0.25).
  Point2 l;
  if (pivot > kTolerance && k > (m.y - black) / pivot) {
    l = {m.x + d * (black - m.y) / k, m.y + d * (black - m.y)};
  } else {
    l = {m.x - d * pivot, m.y - d * k * pivot};
  }
  // Highlights run opposite to shadows: 0 puts h on m, while it takes shadows 2 to put l there.
  const float q = highlights / 2.0f;
  const float r = 1.0f - pivot;
  Point2 h;
  if (r > kTolerance && k > (white - m.y) / r) {
    h = {m.x + q * (white - m.y) / k, m.y + q * (white - m.y)};
  } else {
    h = {m.x + q * r, m.y + q * k * r};
  }

  // The line meets the black level at x = ax and meets x = 0 at y = by. The curve starts as far
  // from that crossing as l is, which makes the crossing the corner point. When max() cuts this
  // distance short, CornerPoint finds another point on the line.
  const float ax = m.x + (black - m.y) / k;
  const float by = m.y - pivot * k;
  const Point2 lowStart{std::max(0.0f, ax - Distance(l, {ax, black})),
                        std::max(black, by - Distance(l, {0.0f, by}))};
  const Point2 lowCorner = CornerPoint(lowStart, l, m, k, lowStart);

  const float axHigh = m.x + (white - m.y) / k;
  const float byHigh = m.y + (1.0f - m.x) * k;
  const Point2 highEnd{std::min(1.0f, axHigh + Distance(h, {axHigh, white})),
                       std::min(white, byHigh + Distance(h, {1.0f, byHigh}))};
  const Point2 highCorner = CornerPoint(h, highEnd, m, k, highEnd);

  shape.lowStart = lowStart;
  // Blend 0 leaves each control on its own end, which makes the corner a straight chord; blend 1
  // puts both on the corner point.
  shape.lowControl1 = Lerp(lowStart, lowCorner, lowBlend);
  shape.lowControl2 = Lerp(l, lowCorner, lowBlend);
  shape.lowEnd = l;
  shape.highStart = h;
  shape.highControl1 = Lerp(h, highCorner, highBlend);
  shape.highControl2 = Lerp(highEnd, highCorner, highBlend);
  shape.highEnd = highEnd;
  shape.lowCorner = lowCorner;
  shape.highCorner = highCorner;
  return shape;
}

void SampleToneCurve(const ToneCurveShape& shape, float* out, uint32_t count) {
  if (count == 0) return;
  out[0] = shape.lowStart.y;
  if (count == 1) return;
  const float step = 1.0f / static_cast<float>(count - 1);
  // With count 5, lowEnd.x 0.25 and highStart.x 0.75, sample 1 belongs to the low corner, 2 and 3
  // to the line and 4 to the high corner. The index i carries over between the loops, so no sample
  // is skipped or written twice.
  const uint32_t lowLast = LastSampleAt(shape.lowEnd.x, count);
  const uint32_t lineLast = std::max(lowLast, LastSampleAt(shape.highStart.x, count));

  uint32_t i = 1;
  CornerSolver low(shape.lowStart, shape.lowControl1, shape.lowControl2, shape.lowEnd);
  for (; i <= lowLast; ++i) {
    const float x = static_cast<float>(i) * step;
    out[i] = x < shape.lowStart.x ? shape.lowStart.y : low.YAt(x);
  }
  for (; i <= lineLast; ++i) {
    const float x = static_cast<float>(i) * step;
    out[i] = shape.lowEnd.y + shape.slope * (x - shape.lowEnd.x);
  }
  CornerSolver high(shape.highStart, shape.highControl1, shape.highControl2, shape.highEnd);
  for (; i < count; ++i) {
    const float x = static_cast<float>(i) * step;
    out[i] = x > shape.highEnd.x ? shape.highEnd.y : high.YAt(x);
  }
}

void EvaluateToneCurve(float* out, uint32_t count, const ToneCurveControls& controls) {
  SampleToneCurve(BuildToneCurveShape(controls), out, count);
}

void ApplyToneCurve(float* values, uint32_t count, const ToneCurveControls& controls) {
  const ToneCurveShape shape = BuildToneCurveShape(controls);
  float table[kLutSamples];
  SampleToneCurve(shape, table, kLutSamples);
  // Beyond the ends the curve continues along the corner tangents: the
  // distance past the end times the rise, then divided by the run.
  const float top = table[kLutSamples - 1];
  const float bottom = table[0];
  const float highRise = top - shape.highCorner.y;
  const float highRun = 1.0f - shape.highCorner.x;
  // A run too short to divide by holds the end value instead of extending the tangent.
  const bool highFlat = highRun <= kTolerance;
  const float lowRise = shape.lowCorner.y - bottom;
  const float lowRun = shape.lowCorner.x;
  const bool lowFlat = lowRun <= kTolerance;

  for (uint32_t n = 0; n < count; ++n) {
    const float v = values[n];
    if (v >= 1.0f) {
      // With rise 0.1 and run 0.2, an input of 1.2 lands 0.1 above top.
      values[n] = highFlat ? top : top + (v - 1.0f) * highRise / highRun;
    } else if (v < 0.0f) {
      values[n] = lowFlat ? bottom : bottom + v * lowRise / lowRun;
    } else if (v == v) {
      // An input of 0.5 gives p = 511.5, halfway between entries 511 and 512.
      const float p = static_cast<float>(kLutSamples - 1) * v;
      const uint32_t j = static_cast<uint32_t>(p);
      const float next = table[std::min(j + 1, kLutSamples - 1)];
      values[n] = table[j] + (p - static_cast<float>(j)) * (next - table[j]);
    }
    // A NaN stays NaN.
  }
}

}  // namespace kestrix
