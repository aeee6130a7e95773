#pragma once
// Parameter blocks of the colour output stage. Every value a kernel uses is
// handed over pre-splatted: a Float4 holds one value in all four lanes. The
// blocks are plain memory, the same for every lane set, so functions of
// different builds share them.
#include <cstddef>
#include <cstdint>

namespace kestrix {

struct alignas(16) Float4 {
  float v[4];
};
static_assert(sizeof(Float4) == 16);

inline Float4 SplatFloat4(float value) { return {{value, value, value, value}}; }

// Channels 0, 1, 2 (red, green, blue) of four pixels, lane j = pixel j.
struct Rgb4 {
  Float4 c[3];
};
static_assert(sizeof(Rgb4) == 48);

// The input curve p0..p6: y = (quadA * x + quadB) * x + quadC where
// knee <= x, else linearScale * x + linearOffset. kneeValue (the quadratic's
// value at the knee) is carried but read by no body.
struct CurveParams {
  Float4 linearScale, linearOffset, quadA, quadB, quadC, knee, kneeValue;
};
static_assert(sizeof(CurveParams) == 7 * 16);

// Gains of channels 0..2, then the offsets blackOut - gain * blackIn.
struct WhiteBalanceParams {
  Float4 gain[3];
  Float4 offset[3];
};
static_assert(sizeof(WhiteBalanceParams) == 6 * 16);

// The first two columns of a 3 x 3 matrix, row by row (m0 m1 | m2 m3 |
// m4 m5); each row is applied as if its third entry made it sum to one.
struct MatrixParams {
  Float4 m[6];
};
static_assert(sizeof(MatrixParams) == 6 * 16);

// Saturation compression S0..S5.
struct SatCompParams {
  Float4 weightScale, weightOffset, remapSlope, remapOffset, strength, threshold;
};
static_assert(sizeof(SatCompParams) == 6 * 16);

// Highlight recovery: the clip ramp, the reference channel and two rules.
// Channel indices are 0..2; the functions clamp anything larger to 2.
struct HighlightRecoveryParams {
  struct Rule {
    std::int16_t target;
    std::int16_t source;
    Float4 referenceWeight;
    Float4 sourceWeight;
  };
  Float4 rampScale;
  Float4 rampOffset;
  std::int32_t referenceChannel;
  Rule rules[2];
};
static_assert(sizeof(HighlightRecoveryParams::Rule) == 48);
static_assert(offsetof(HighlightRecoveryParams, referenceChannel) == 32);
static_assert(offsetof(HighlightRecoveryParams, rules) == 48);
static_assert(sizeof(HighlightRecoveryParams) == 144);

}  // namespace kestrix
