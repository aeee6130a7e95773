#pragma once
// The parametric tone curve: a straight segment through the pivot, its slope
// set by `contrast`, joined to the black and white ends by two cubic Bezier corners.
#include <cstdint>

namespace kestrix {

// The user-level tone-curve values, in interface order.
struct ToneCurveParameters {
  float contrast;
  float saturation;
  float midpoint;
  float highlights;
  float shadows;
  float blackLevel;
  float whiteLevel;
  uint16_t videoBlackLevel;  // 0 or 1
};

// The nine values the curve is constructed from.
struct ToneCurveControls {
  float blackLevel;       // P0
  float whiteLevel;       // P1
  float pivot;            // P2
  float midpoint;         // P3: output at the pivot, as a fraction of black..white
  float contrast;         // P4
  float shadows;          // P5
  float highlights;       // P6
  float lowCornerBlend;   // P7
  float highCornerBlend;  // P8
};

inline constexpr float kToneCurvePivot = 0.38356164f;
inline constexpr float kExtendedVideoMidpoint = 0.40900773f;

struct Point2 {
  float x;
  float y;
};

// The constructed curve: low corner from `lowStart` to `lowEnd`, a line of
// slope `slope` to `highStart`, high corner to `highEnd`. `lowCorner` and
// `highCorner` are where the corner tangents meet; the extrapolation beyond
// 0 and 1 aims along them.
struct ToneCurveShape {
  float slope;
  Point2 lowStart, lowControl1, lowControl2, lowEnd;
  Point2 highStart, highControl1, highControl2, highEnd;
  Point2 lowCorner, highCorner;
};

ToneCurveShape BuildToneCurveShape(const ToneCurveControls& controls);

// Samples the curve at `count` evenly spaced inputs over [0, 1]; count 1
// writes only the black end.
void SampleToneCurve(const ToneCurveShape& shape, float* out, uint32_t count);

void EvaluateToneCurve(float* out, uint32_t count, const ToneCurveControls& controls);

// Maps each of `count` values through the curve, extrapolating outside [0, 1].
void ApplyToneCurve(float* values, uint32_t count, const ToneCurveControls& controls);

}  // namespace kestrix
