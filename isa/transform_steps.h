#pragma once
// One-dimensional butterflies, output conversions and block addressing shared
// by the inverse transforms. Templates over a lane set; included only by the
// per-instruction-set transform files and kernel templates.
//
// Every expression keeps the grouping that defines the result: operands of
// + and * may be swapped, nothing may be regrouped. Where a subtraction is
// written as an addition of a negated product, the two are the same in IEEE
// arithmetic (negation is exact and x + (-y) == x - y).
#include <cstddef>
#include <cstdint>

#include "isa/build_namespace.h"

namespace kestrix::transform_steps {
inline namespace KX_BUILD_NAMESPACE {

// ---------------------------------------------------------------- addressing
template <class T>
KX_KERNEL_INLINE T* AdvanceBytes(T* base, std::ptrdiff_t bytes) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + bytes);
}
// Row r of a block whose pitch is given in bytes.
template <class T>
KX_KERNEL_INLINE T* RowAtBytePitch(T* origin, std::int32_t pitchBytes, int row) {
  return AdvanceBytes(origin, static_cast<std::ptrdiff_t>(pitchBytes) * row);
}

// ---------------------------------------------------------------- loads
// Eight coefficients as two float vectors (lanes 0-3 and 4-7).
template <class L>
KX_KERNEL_INLINE void LoadAsFloat(const std::int16_t* source, typename L::F32x4& low, typename L::F32x4& high) {
  const typename L::I16x8 values = L::I16x8::Load(source);
  low = ConvertToFloat(ExtendLowToInt32(values));
  high = ConvertToFloat(ExtendHighToInt32(values));
}

// Eight coefficients as one eight-lane float vector.
template <class L>
KX_KERNEL_INLINE typename L::F32x8 LoadAsFloat8(const std::int16_t* source) {
  return ConvertToFloat(ExtendToInt32(L::I16x8::Load(source)));
}

// ---------------------------------------------------------------- conversions
// Plane 0: s + 2048.5, truncated, saturated to 16 bits, clamped to 0..4095.
template <class L>
KX_KERNEL_INLINE typename L::I16x8 ToSample12(typename L::F32x4 a, typename L::F32x4 b) {
  using F = typename L::F32x4;
  using I16 = typename L::I16x8;
  const F bias = F::Splat(2048.5f);
  const I16 packed = PackSaturateInt16(ConvertTruncate(a + bias), ConvertTruncate(b + bias));
  return Min(Max(packed, I16::Zero()), I16::Splat(4095));
}

// Difference planes: |s| + 0.5, truncated, the sign of s restored, clamped to
// -2048..2047 (halves round away from zero).
template <class L>
KX_KERNEL_INLINE typename L::I32x4 RoundHalfAwayViaAddedHalf(typename L::F32x4 s) {
  using F = typename L::F32x4;
  const F magnitude = RoundTowardZero(Abs(s) + F::Splat(0.5f));
  return ConvertTruncate(Or(magnitude, And(s, F::Splat(-0.0f))));
}
template <class L>
KX_KERNEL_INLINE typename L::I16x8 ToDifference12(typename L::F32x4 a, typename L::F32x4 b) {
  using I16 = typename L::I16x8;
  const I16 packed = PackSaturateInt16(RoundHalfAwayViaAddedHalf<L>(a), RoundHalfAwayViaAddedHalf<L>(b));
  return Min(Max(packed, I16::Splat(-2048)), I16::Splat(2047));
}

// The same conversions of eight lanes in one vector (the results of the
// two-vector forms on its halves).
template <class L>
KX_KERNEL_INLINE typename L::I16x8 ToSample12(typename L::F32x8 a) {
  using I16 = typename L::I16x8;
  const I16 packed = PackSaturateInt16(ConvertTruncate(a + L::F32x8::Splat(2048.5f)));
  return Min(Max(packed, I16::Zero()), I16::Splat(4095));
}
template <class L>
KX_KERNEL_INLINE typename L::I16x8 ToDifference12(typename L::F32x8 s) {
  using F = typename L::F32x8;
  using I16 = typename L::I16x8;
  const F magnitude = RoundTowardZero(Abs(s) + F::Splat(0.5f));
  const I16 packed = PackSaturateInt16(ConvertTruncate(Or(magnitude, And(s, F::Splat(-0.0f)))));
  return Min(Max(packed, I16::Splat(-2048)), I16::Splat(2047));
}

// Round half away from zero computed on the exact value (no addition of 0.5
// first), for the eighth-scale difference means.
template <class L>
KX_KERNEL_INLINE typename L::I32x4 RoundHalfAwayExact(typename L::F32x4 s) {
  using F = typename L::F32x4;
  const F whole = RoundTowardZero(s);
  const F fraction = Abs(s - whole);  // exact
  const F unit = Or(F::Splat(1.0f), And(s, F::Splat(-0.0f)));
  return ConvertTruncate(whole + AndNot(CompareLess(fraction, F::Splat(0.5f)), unit));
}

// ---------------------------------------------------------------- butterflies
// Eight-point inverse butterfly; inputs already multiplied by their factors.
template <class F>
KX_KERNEL_INLINE void Butterfly8(const F (&x)[8], F (&y)[8]) {
  const F sqrt2 = F::Splat(1.4142135f);
  const F t10 = x[0] + x[4];
  const F t11 = x[0] - x[4];
  const F t13 = x[2] + x[6];
  const F t12 = (x[2] - x[6]) * sqrt2 - t13;
  const F e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
  const F z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
  const F o7 = z11 + z13;
  const F o11 = (z11 - z13) * sqrt2;
  const F z5 = (z10 + z12) * F::Splat(1.847759f);
  const F o10 = z5 - z12 * F::Splat(1.0823922f);
  const F o12 = z5 - z10 * F::Splat(2.613126f);
  const F o6 = o12 - o7;
  const F o5 = o11 - o6;
  const F o4 = o10 - o5;
  y[0] = e0 + o7;
  y[7] = e0 - o7;
  y[1] = e1 + o6;
  y[6] = e1 - o6;
  y[2] = e2 + o5;
  y[5] = e2 - o5;
  y[3] = e3 + o4;
  y[4] = e3 - o4;
}

// Four-point inverse butterfly; inputs already multiplied by their factors.
template <class F>
KX_KERNEL_INLINE void Butterfly4(const F (&x)[4], F (&y)[4]) {
  const F a = x[2] + x[0];
  const F b = x[0] - x[2];
  const F s = x[3] + x[1];
  const F d = (x[1] - x[3]) * F::Splat(0.70710677f);
  const F e = s + d;
  y[0] = e + a;
  y[1] = d + b;
  y[2] = b - d;
  y[3] = a - e;
}

// Four-point inverse transform with its constants built in (twice the
// orthonormal scale).
template <class F>
KX_KERNEL_INLINE void Direct4(const F (&x)[4], F (&y)[4]) {
  const F c1 = F::Splat(1.306563f), c3 = F::Splat(0.5411961f);
  const F p = x[3] * c3 + x[1] * c1;
  const F q = x[1] * c3 - x[3] * c1;
  const F a = x[2] + x[0];
  const F b = x[0] - x[2];
  y[0] = p + a;
  y[1] = q + b;
  y[2] = b - q;
  y[3] = a - p;
}

// Twelve-point inverse butterfly; inputs already multiplied by their factors.
template <class F>
KX_KERNEL_INLINE void Butterfly12(const F (&x)[12], F (&y)[12]) {
  const F R = F::Splat(0.70710677f), S = F::Splat(0.8660254f), K = F::Splat(0.6123724f);
  const F minus15 = F::Splat(-1.5f), two = F::Splat(2.0f);
  const F d5 = x[5] - x[11], d1 = x[1] - x[7];
  const F pa = (d5 + d1) * K;
  const F pb = (x[2] - x[10]) * S;
  const F P = pa + pb;
  const F a = x[11] + x[5];
  const F ma = a * minus15;
  const F b = x[7] + x[1];
  const F mb = b * minus15;
  const F q = (ma - mb) * R;
  const F m8 = x[8] * minus15, m4 = x[4] * minus15;
  const F r = m8 - m4;
  const F Q = q + r;
  const F U = P + Q;
  const F g = x[3] + a, h = x[9] + b;
  const F k = (g - h) * R;
  const F V = (g + h) + k;
  const F e = x[10] + x[2];
  const F f = x[6] + e;
  const F z = (x[0] + x[8]) * two;
  const F W = f + z;
  const F T = V + W;
  const F Z = z - f;
  const F Y = k + Z;
  const F H = Z - k;
  const F m48 = m4 + m8;
  const F me = e * minus15;
  const F c = m48 - me;
  const F n = (d5 - d1) * S;
  const F G = c - n;
  const F J = me + m48, Lsum = ma + mb, D = W - V;
  const F A1 = r - q, A2 = pb - pa;
  const F A3 = A1 - A2, A4 = A2 + A1;
  const F B = Q - P, C = n + c;
  y[0] = U + T;
  y[1] = (U + Y) + G;
  y[2] = G + H;
  y[3] = (J - Lsum) + D;
  y[4] = y[3] + A3;
  y[5] = A3 + H;
  y[6] = B + Y;
  y[8] = (Lsum + J) + T;
  y[7] = y[8] + B;
  y[9] = C + Y;
  y[10] = (C + H) + A4;
  y[11] = A4 + D;
}

// Six-point inverse butterfly; inputs already multiplied by their factors.
template <class F>
KX_KERNEL_INLINE void Butterfly6(const F (&x)[6], F (&y)[6]) {
  const F two = F::Splat(2.0f), oneHalf = F::Splat(1.5f), S = F::Splat(0.8660254f);
  const F p = (x[0] + x[4]) * two;
  const F s = x[5] + x[1];
  const F t = x[3] + s;
  const F u = p + t;
  const F a = (x[4] - x[2]) * oneHalf;
  const F c = (x[1] - x[5]) * S;
  y[0] = u - (a - c);
  const F v = p - t;
  const F w = v - a;
  const F m = s * oneHalf;
  const F n = (x[4] + x[2]) * oneHalf;
  const F o = m - n;
  y[1] = (w + c) + o;
  y[2] = o + v;
  y[3] = (u - m) - n;
  y[4] = y[3] - (c + a);
  y[5] = w - c;
}

// ---------------------------------------------------------------- transposition
// w[n][g] holds, in lane j, the value for position n and frequency 4g + j.
// Afterwards w[4h + j][g] holds, in lane i, the value for position 4h + i and
// frequency 4g + j: one vector per frequency, four positions per vector.
template <class F, int kPositions, int kGroups>
KX_KERNEL_INLINE void TransposeBlocks(F (&w)[kPositions][kGroups]) {
  static_assert(kPositions % 4 == 0);
  KX_UNROLL for (int h = 0; h < kPositions; h += 4)
    KX_UNROLL for (int g = 0; g < kGroups; ++g) Transpose4(w[h][g], w[h + 1][g], w[h + 2][g], w[h + 3][g]);
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix::transform_steps
