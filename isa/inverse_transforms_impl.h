#pragma once
// Bodies of InverseTransforms<Lanes>. Included by the per-instruction-set
// instantiation files only (isa/transforms_scalar.cpp, isa/transforms_sse41.cpp,
// and the coding-mode-0 tile decoders, which inline the reduced-scale members).
//
// Vector organisation: the first (horizontal) pass runs the vertical
// frequencies of a block across the lanes (eight, or four for the 8x4 and
// reduced-scale blocks), the intermediate blocks are transposed, and the
// second (vertical) pass runs output columns across the lanes.
#include <initializer_list>

#include "isa/build_namespace.h"
#include "isa/inverse_transforms.h"
#include "isa/transform_steps.h"

namespace kestrix {

namespace inverse_transform_constants {
inline namespace KX_BUILD_NAMESPACE {

// First-pass factors of the coding-mode-0 8x8 transform, index 8u + v.
alignas(16) inline constexpr float Mode0Prescale8x8[64] = {
    0.125f,       0.17337997f, 0.16332036f,  0.14698444f,  0.125f,       0.09821187f,  0.06764951f,  0.034487423f,
    0.17337997f,  0.24048492f, 0.22653185f,  0.20387328f,  0.17337997f,  0.13622378f,  0.09383257f,  0.04783543f,
    0.16332036f,  0.22653185f, 0.21338834f,  0.19204442f,  0.16332036f,  0.12832f,     0.088388346f, 0.045059986f,
    0.14698444f,  0.20387328f, 0.19204442f,  0.17283542f,  0.14698444f,  0.11548494f,  0.079547405f, 0.040552918f,
    0.125f,       0.17337997f, 0.16332036f,  0.14698444f,  0.125f,       0.09821187f,  0.06764951f,  0.034487423f,
    0.09821187f,  0.13622378f, 0.12832f,     0.11548494f,  0.09821187f,  0.077164575f, 0.05315188f,  0.027096596f,
    0.06764951f,  0.09383257f, 0.088388346f, 0.079547405f, 0.06764951f,  0.05315188f,  0.03661165f,  0.018664459f,
    0.034487423f, 0.04783543f, 0.045059986f, 0.040552918f, 0.034487423f, 0.027096596f, 0.018664459f, 0.009515058f,
};

// First-pass factors of the coding-mode-0 8x4 transform, index u.
inline constexpr float Mode0Prescale8[8] = {0.17677669f, 0.24519631f, 0.23096988f, 0.2078674f,
                                            0.17677669f, 0.13889256f, 0.09567086f, 0.04877258f};

// Weight of frequency k in the mean of four neighbouring samples (signs
// applied where they are used).
struct BoxWeights4 {
  static constexpr float w0 = 0.35355338f, w1 = 0.32036445f, w3 = 0.112497024f, w5 = 0.07516811f,
                         w7 = 0.06372445f;
};

// Weight of frequency u in the mean of a sample pair: the even part a (all
// pairs), the odd parts b (pair 0, negated for pair 3) and d (pair 1, negated
// for pair 2), and the vertical pair weights v of a four-point transform.
struct BoxWeights2 {
  static constexpr float a0 = 0.35355338f, a2 = 0.32664075f, a6 = -0.13529903f;
  static constexpr float b1 = 0.45306373f, b3 = 0.15909483f, b5 = -0.10630376f, b7 = -0.09011998f;
  static constexpr float d1 = 0.18766513f, d3 = -0.38408887f, d5 = 0.25664f, d7 = -0.037328918f;
  static constexpr float v0 = 0.5f, v1 = 0.46193975f, v3 = 0.19134171f;
};

// Eighth-scale difference weights (the four-sample weights halved).
inline constexpr float kEighthG0 = 0.17677669f, kEighthG1 = 0.16018221f, kEighthG3 = -0.056248512f,
                       kEighthG5 = 0.037584055f, kEighthG7 = -0.031862225f;

}  // namespace KX_BUILD_NAMESPACE
}  // namespace inverse_transform_constants

namespace inverse_transform_detail {
inline namespace KX_BUILD_NAMESPACE {

using namespace transform_steps;

// The pair-mean step of the half-scale plane-0 transform: eight inputs, four
// outputs (the means of output pairs 0-1, 2-3, 4-5, 6-7).
template <class F>
KX_KERNEL_INLINE void PairMeans8(const F (&x)[8], F (&y)[4]) {
  using W = inverse_transform_constants::BoxWeights2;
  const F e0 = F::Splat(W::a0) * x[0];
  const F e1 = F::Splat(W::a2) * x[2] + F::Splat(W::a6) * x[6];
  const F o = ((F::Splat(W::b3) * x[3] + F::Splat(W::b1) * x[1]) + F::Splat(W::b5) * x[5]) +
              F::Splat(W::b7) * x[7];
  const F p = ((F::Splat(W::d3) * x[3] + F::Splat(W::d1) * x[1]) + F::Splat(W::d5) * x[5]) +
              F::Splat(W::d7) * x[7];
  y[0] = (e0 + e1) + o;
  y[1] = (e0 - e1) + p;
  y[2] = (e0 - e1) - p;
  y[3] = (e0 + e1) - o;
}

template <class L>
KX_KERNEL_INLINE typename L::F32x4 SplatCoefficient(const std::int16_t* coefficients, int index) {
  return L::F32x4::Splat(static_cast<float>(coefficients[index]));
}

// Stores the low four samples of `row` at destination, the high four at second.
template <class L>
KX_KERNEL_INLINE void StoreHalves(std::int16_t* first, std::int16_t* second, typename L::I16x8 rows) {
  StoreLow4(first, rows);
  StoreLow4(second, ShiftBytesRight<8>(rows));
}

// Loads X(u, 0..3) for u = 0..7 of an 8x4 block as floats.
template <class L>
KX_KERNEL_INLINE void LoadColumnsOf8x4(const std::int16_t* coefficients, typename L::F32x4 (&x)[8]) {
  KX_UNROLL for (int u = 0; u < 8; u += 2) LoadAsFloat<L>(coefficients + 4 * u, x[u], x[u + 1]);
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace inverse_transform_detail

namespace inverse_transform_detail {
inline namespace KX_BUILD_NAMESPACE {

// An 8x8 block in eight-lane vectors: the horizontal pass runs all eight
// vertical frequencies per vector (x_u = X(u, v) * hFactor(u, v)), one
// transposition gives a vector per vertical frequency across the eight output
// columns, and the vertical pass (z_v * vFactor(v)) yields whole output rows.
template <class L, class HorizontalFactor, class VerticalFactor>
KX_KERNEL_INLINE void Transform8x8Rows(const std::int16_t* coefficients, HorizontalFactor hFactor,
                                       VerticalFactor vFactor, typename L::F32x8 (&rows)[8]) {
  using F = typename L::F32x8;
  F x[8], y[8];
  KX_UNROLL for (int u = 0; u < 8; ++u) x[u] = LoadAsFloat8<L>(coefficients + 8 * u) * hFactor(u);
  Butterfly8(x, y);
  Transpose8(y);
  KX_UNROLL for (int v = 0; v < 8; ++v) x[v] = vFactor(y[v], v);
  Butterfly8(x, rows);
}

// An 8x4 block: the horizontal pass in four-lane vectors (four vertical
// frequencies), transposed into a vector per vertical frequency across the
// eight output columns for the vertical pass.
template <class L, class HorizontalFactor>
KX_KERNEL_INLINE void Transpose8x4Columns(const std::int16_t* coefficients, HorizontalFactor hFactor,
                                          typename L::F32x8 (&z)[4]) {
  typename L::F32x4 x[8], y[8];
  LoadColumnsOf8x4<L>(coefficients, x);
  KX_UNROLL for (int u = 0; u < 8; ++u) x[u] = x[u] * hFactor(u);
  Butterfly8(x, y);
  // y[4h + v]: vertical frequency v at output columns 4h..4h+3.
  Transpose4(y[0], y[1], y[2], y[3]);
  Transpose4(y[4], y[5], y[6], y[7]);
  KX_UNROLL for (int v = 0; v < 4; ++v) z[v] = Combine(y[v], y[4 + v]);
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace inverse_transform_detail

template <class L>
void InverseTransforms<L>::InverseTransform8x8(std::uint16_t* destination, std::int32_t pitchBytes,
                                               const std::int16_t* coefficients) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x8;
  F rows[8];
  Transform8x8Rows<L>(
      coefficients, [](int u) { return F::Load(inverse_transform_constants::Mode0Prescale8x8 + 8 * u); },
      [](F z, int) { return z; }, rows);
  KX_UNROLL for (int r = 0; r < 8; ++r)
    Store(reinterpret_cast<std::int16_t*>(RowAtBytePitch(destination, pitchBytes, r)), ToSample12<L>(rows[r]));
}

template <class L>
void InverseTransforms<L>::InverseTransform8x4(std::int16_t* destination, std::int32_t pitchBytes,
                                               const std::int16_t* coefficients) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x8;
  F z[4], rows[4];
  Transpose8x4Columns<L>(
      coefficients, [](int u) { return L::F32x4::Splat(inverse_transform_constants::Mode0Prescale8[u]); }, z);
  Direct4(z, rows);
  KX_UNROLL for (int r = 0; r < 4; ++r) Store(RowAtBytePitch(destination, pitchBytes, r), ToDifference12<L>(rows[r]));
}

// The box-mean transforms of the reduced scales, also inlined straight into
// the coding-mode-0 tile decoders.
namespace inverse_transform_detail {
inline namespace KX_BUILD_NAMESPACE {

template <class L>
KX_KERNEL_INLINE void InverseTransform8x8To4x4(std::uint16_t* destination, std::int32_t pitchBytes,
                                               const std::int16_t* coefficients) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x4;
  using F8 = typename L::F32x8;
  // The horizontal pair means of all eight vertical frequencies at once
  // (lanes v), split into the four-lane groups of the vertical pass.
  F8 x[8], y[4];
  KX_UNROLL for (int u = 0; u < 8; ++u) x[u] = LoadAsFloat8<L>(coefficients + 8 * u);
  PairMeans8(x, y);
  F w[4][2];
  KX_UNROLL for (int n = 0; n < 4; ++n) {
    w[n][0] = LowHalf(y[n]);
    w[n][1] = HighHalf(y[n]);
  }
  TransposeBlocks(w);
  F z[8], rows[4];
  KX_UNROLL for (int v = 0; v < 8; ++v) z[v] = w[v & 3][v >> 2];
  PairMeans8(z, rows);
  std::int16_t* out = reinterpret_cast<std::int16_t*>(destination);
  StoreHalves<L>(RowAtBytePitch(out, pitchBytes, 0), RowAtBytePitch(out, pitchBytes, 1),
                 ToSample12<L>(rows[0], rows[1]));
  StoreHalves<L>(RowAtBytePitch(out, pitchBytes, 2), RowAtBytePitch(out, pitchBytes, 3),
                 ToSample12<L>(rows[2], rows[3]));
}

template <class L>
KX_KERNEL_INLINE void InverseTransform8x8To2x2(std::uint16_t* destination, std::int32_t pitchBytes,
                                               const std::int16_t* coefficients) {
  using namespace inverse_transform_detail;
  using W = inverse_transform_constants::BoxWeights4;
  using F = typename L::F32x4;
  using F8 = typename L::F32x8;
  // The horizontal sums of every vertical frequency at once (lanes v), then
  // each spread over the four output samples. Lanes: top-left, top-right,
  // bottom-left, bottom-right.
  auto row = [&](int u) { return LoadAsFloat8<L>(coefficients + 8 * u); };
  const F8 odd8 = ((row(1) * F8::Splat(W::w1) - row(3) * F8::Splat(W::w3)) + row(5) * F8::Splat(W::w5)) -
                  row(7) * F8::Splat(W::w7);
  const F8 even8 = row(0) * F8::Splat(W::w0);
  const F oddLow = LowHalf(odd8), oddHigh = HighHalf(odd8), evenLow = LowHalf(even8), evenHigh = HighHalf(even8);
  const F leftRight = F::Set(1.0f, -1.0f, 1.0f, -1.0f);
  F column[8];
  StaticFor<8>([&](auto v) {
    if constexpr (v == 0 || v % 2 == 1) {
      const F odd = F::Splat(Extract<v % 4>(v < 4 ? oddLow : oddHigh));
      const F even = F::Splat(Extract<v % 4>(v < 4 ? evenLow : evenHigh));
      column[v] = even + odd * leftRight;  // left: odd + even, right: even - odd
    }
  });
  F sum = column[0] * F::Splat(W::w0);
  sum = sum + column[1] * F::Set(W::w1, W::w1, -W::w1, -W::w1);
  sum = sum + column[3] * F::Set(-W::w3, -W::w3, W::w3, W::w3);
  sum = sum + column[5] * F::Set(W::w5, W::w5, -W::w5, -W::w5);
  sum = sum + column[7] * F::Set(-W::w7, -W::w7, W::w7, W::w7);
  const typename L::I16x8 samples = ToSample12<L>(sum, sum);
  std::int16_t* out = reinterpret_cast<std::int16_t*>(destination);
  StoreLow2(out, samples);
  StoreLow2(RowAtBytePitch(out, pitchBytes, 1), ShiftBytesRight<4>(samples));
}

template <class L>
KX_KERNEL_INLINE void InverseTransform8x4To4x2(std::int16_t* destination, std::int32_t pitchBytes,
                                               const std::int16_t* coefficients) {
  using namespace inverse_transform_detail;
  using W = inverse_transform_constants::BoxWeights2;
  using F = typename L::F32x4;
  F x[8];
  LoadColumnsOf8x4<L>(coefficients, x);  // lanes: v = 0..3 (v = 2 unused)
  const F g = x[6] * F::Splat(W::a6) + x[2] * F::Splat(W::a2);
  const F e0 = x[0] * F::Splat(W::a0);
  const F e = g + e0;
  const F ePrime = e0 - g;
  const F o = ((x[3] * F::Splat(W::b3) + x[1] * F::Splat(W::b1)) + x[5] * F::Splat(W::b5)) +
              x[7] * F::Splat(W::b7);
  const F oPrime = ((x[3] * F::Splat(W::d3) + x[1] * F::Splat(W::d1)) + x[5] * F::Splat(W::d5)) +
                   x[7] * F::Splat(W::d7);
  F c0 = e + o, c1 = ePrime + oPrime, c2 = ePrime - oPrime, c3 = e - o;
  Transpose4(c0, c1, c2, c3);  // now c_v holds vertical frequency v for columns 0..3
  const F p = c1 * F::Splat(W::v1);
  const F q = c0 * F::Splat(W::v0);
  const F t = c3 * F::Splat(W::v3);
  const F top = (p + q) - t;
  const F bottom = (q - p) + t;
  StoreHalves<L>(destination, RowAtBytePitch(destination, pitchBytes, 1), ToDifference12<L>(top, bottom));
}

template <class L>
KX_KERNEL_INLINE void InverseTransform8x4To2x1(std::int16_t* destination, std::int32_t,
                                               const std::int16_t* coefficients) {
  using namespace inverse_transform_detail;
  using namespace inverse_transform_constants;
  using F = typename L::F32x4;
  using I16 = typename L::I16x8;
  auto X = [&](int u) { return SplatCoefficient<L>(coefficients, 4 * u); };
  const F o = (X(7) * F::Splat(kEighthG7) + X(3) * F::Splat(kEighthG3)) +
              (X(1) * F::Splat(kEighthG1) + X(5) * F::Splat(kEighthG5));
  const F a = X(0) * F::Splat(kEighthG0);
  const F values = a + o * F::Set(1.0f, -1.0f, 1.0f, -1.0f);  // left: o + a, right: a - o
  const typename L::I32x4 rounded = RoundHalfAwayExact<L>(values);
  const I16 samples = Min(Max(PackSaturateInt16(rounded, rounded), I16::Splat(-2048)), I16::Splat(2047));
  StoreLow2(destination, samples);
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace inverse_transform_detail

template <class L>
void InverseTransforms<L>::InverseTransform8x8To4x4(std::uint16_t* destination, std::int32_t pitchBytes,
                                                    const std::int16_t* coefficients) {
  inverse_transform_detail::InverseTransform8x8To4x4<L>(destination, pitchBytes, coefficients);
}

template <class L>
void InverseTransforms<L>::InverseTransform8x8To2x2(std::uint16_t* destination, std::int32_t pitchBytes,
                                                    const std::int16_t* coefficients) {
  inverse_transform_detail::InverseTransform8x8To2x2<L>(destination, pitchBytes, coefficients);
}

template <class L>
void InverseTransforms<L>::InverseTransform8x4To4x2(std::int16_t* destination, std::int32_t pitchBytes,
                                                    const std::int16_t* coefficients) {
  inverse_transform_detail::InverseTransform8x4To4x2<L>(destination, pitchBytes, coefficients);
}

template <class L>
void InverseTransforms<L>::InverseTransform8x4To2x1(std::int16_t* destination, std::int32_t pitchBytes,
                                                    const std::int16_t* coefficients) {
  inverse_transform_detail::InverseTransform8x4To2x1<L>(destination, pitchBytes, coefficients);
}

template <class L>
void InverseTransforms<L>::ScaledInverseTransform8x8(std::uint16_t* destination, std::int32_t pitchBytes,
                                                     const std::int16_t* coefficients, const float* h,
                                                     const float* vf) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x8;
  F rows[8];
  Transform8x8Rows<L>(
      coefficients, [h](int u) { return F::Splat(h[u]); }, [vf](F z, int v) { return z * F::Splat(vf[v]); }, rows);
  std::int16_t* out = reinterpret_cast<std::int16_t*>(destination);
  KX_UNROLL for (int r = 0; r < 8; ++r) Store(RowAtBytePitch(out, pitchBytes, r), ToSample12<L>(rows[r]));
}

template <class L>
void InverseTransforms<L>::ScaledInverseTransform8x4(std::int16_t* destination, std::int32_t pitchBytes,
                                                     const std::int16_t* coefficients, const float* h,
                                                     const float* vf) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x8;
  F z[4], rows[4];
  Transpose8x4Columns<L>(coefficients, [h](int u) { return L::F32x4::Splat(h[u]); }, z);
  KX_UNROLL for (int v = 0; v < 4; ++v) z[v] = z[v] * F::Splat(vf[v]);
  Butterfly4(z, rows);
  KX_UNROLL for (int r = 0; r < 4; ++r) Store(RowAtBytePitch(destination, pitchBytes, r), ToDifference12<L>(rows[r]));
}

template <class L>
void InverseTransforms<L>::ScaledInverseTransform4x4(std::uint16_t* destination, std::int32_t pitchBytes,
                                                     const std::int16_t* coefficients, const float* h,
                                                     const float* vf) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x4;
  F x[4], y[4];
  LoadAsFloat<L>(coefficients, x[0], x[1]);
  LoadAsFloat<L>(coefficients + 8, x[2], x[3]);
  KX_UNROLL for (int u = 0; u < 4; ++u) x[u] = x[u] * F::Splat(h[u]);
  Butterfly4(x, y);
  Transpose4(y[0], y[1], y[2], y[3]);
  F z[4], rows[4];
  KX_UNROLL for (int v = 0; v < 4; ++v) z[v] = y[v] * F::Splat(vf[v]);
  Butterfly4(z, rows);
  std::int16_t* out = reinterpret_cast<std::int16_t*>(destination);
  StoreHalves<L>(out, RowAtBytePitch(out, pitchBytes, 1), ToSample12<L>(rows[0], rows[1]));
  StoreHalves<L>(RowAtBytePitch(out, pitchBytes, 2), RowAtBytePitch(out, pitchBytes, 3),
                 ToSample12<L>(rows[2], rows[3]));
}

template <class L>
void InverseTransforms<L>::ScaledInverseTransform4x2(std::int16_t* destination, std::int32_t pitchBytes,
                                                     const std::int16_t* coefficients, const float* h,
                                                     const float* vf) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x4;
  using I16 = typename L::I16x8;
  // Lanes 0 and 1 of x[u] hold X(u, 0) and X(u, 1); the other lanes are unused.
  const I16 all = I16::Load(coefficients);
  F x[4] = {ConvertToFloat(ExtendLowToInt32(all)), ConvertToFloat(ExtendLowToInt32(ShiftBytesRight<4>(all))),
            ConvertToFloat(ExtendLowToInt32(ShiftBytesRight<8>(all))),
            ConvertToFloat(ExtendLowToInt32(ShiftBytesRight<12>(all)))};
  KX_UNROLL for (int u = 0; u < 4; ++u) x[u] = x[u] * F::Splat(h[u]);
  F w[4];
  Butterfly4(x, w);
  Transpose4(w[0], w[1], w[2], w[3]);  // w[v] holds vertical frequency v for columns 0..3
  const F a = w[1] * F::Splat(vf[1]);
  const F b = w[0] * F::Splat(vf[0]);
  StoreHalves<L>(destination, RowAtBytePitch(destination, pitchBytes, 1), ToDifference12<L>(a + b, b - a));
}

template <class L>
void InverseTransforms<L>::ScaledInverseTransform2x2(std::uint16_t* destination, std::int32_t pitchBytes,
                                                     const std::int16_t* coefficients, const float* h,
                                                     const float* vf) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x4;
  // Lanes: row 0 sample 0, row 0 sample 1, row 1 sample 0, row 1 sample 1.
  const F sumDifference = F::Set(1.0f, -1.0f, 1.0f, -1.0f);
  F column[2];
  KX_UNROLL for (int v = 0; v < 2; ++v)
    column[v] = F::Splat(h[0]) * SplatCoefficient<L>(coefficients, v) +
                (F::Splat(h[1]) * SplatCoefficient<L>(coefficients, 2 + v)) * sumDifference;
  const F values = column[0] * F::Splat(vf[0]) + column[1] * F::Set(vf[1], vf[1], -vf[1], -vf[1]);
  const typename L::I16x8 samples = ToSample12<L>(values, values);
  std::int16_t* out = reinterpret_cast<std::int16_t*>(destination);
  StoreLow2(out, samples);
  StoreLow2(RowAtBytePitch(out, pitchBytes, 1), ShiftBytesRight<4>(samples));
}

template <class L>
void InverseTransforms<L>::ScaledInverseTransform2x1(std::int16_t* destination, std::int32_t,
                                                     const std::int16_t* coefficients, const float* h,
                                                     const float* vf) {
  using namespace inverse_transform_detail;
  using F = typename L::F32x4;
  const F p = F::Splat(h[1]) * SplatCoefficient<L>(coefficients, 1);
  const F q = F::Splat(h[0]) * SplatCoefficient<L>(coefficients, 0);
  const F values = (q + p * F::Set(1.0f, -1.0f, 1.0f, -1.0f)) * F::Splat(vf[0]);  // p + q, q - p
  StoreLow2(destination, ToDifference12<L>(values, values));
}

}  // namespace kestrix
