// The inverse transforms against a plain-float transcription of their
// defining operation sequences: one scalar statement per operation, in the
// defining order, no lanes, no transposition. The lane builds must give the
// same bits, so a regrouped sum or a swapped constant fails here even where
// the result stays within a unit of the exact transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "isa/inverse_transforms.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"
#include "isa_test_support.h"

namespace kestrix {
namespace {

// ---------------------------------------------------------------- conversions
std::int32_t Sample12(float s) {
  // Adding the half before truncating rounds halves up around the mid level: s = 125 gives 2173.5
  // and so 2173, while s = -0.5 gives exactly 2048. The cast truncates toward zero, so a sum just
  // below 0 becomes 0, which the clamp would give as well.
  const float t = s + 2048.5f;
  return std::clamp(static_cast<std::int32_t>(t), 0, 4095);
}
std::int32_t Difference12(float s) {
  const float m = std::fabs(s) + 0.5f;
  const std::int32_t magnitude = static_cast<std::int32_t>(m);
  return std::clamp(std::signbit(s) ? -magnitude : magnitude, -2048, 2047);
}

// ---------------------------------------------------------------- butterflies
void Butterfly8(const float x[8], float y[8]) {
  // Even inputs feed e0 to e3 and odd inputs o4 to o7; outputs n and 7 - n add and subtract the
  // same pair. The inputs must already carry their per-frequency scale: x[0] = 1 alone gives eight
  // outputs of 1, with no normalisation here.
  const float t10 = x[0] + x[4], t11 = x[0] - x[4], t13 = x[2] + x[6];
  const float t12 = (x[2] - x[6]) * 1.4142135f - t13;
  const float e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
  const float z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
  const float o7 = z11 + z13;
  const float o11 = (z11 - z13) * 1.4142135f;
  const float z5 = (z10 + z12) * 1.847759f;
  const float o10 = z5 - z12 * 1.0823922f;
  const float o12 = z5 - z10 * 2.613126f;
  // o6, o5 and o4 form a chain, each built on the rounded value before it. Expanding o4 into its
  // source terms would be equal in algebra but not in bits.
  const float o6 = o12 - o7;
  const float o5 = o11 - o6;
  const float o4 = o10 - o5;
  y[0] = e0 + o7, y[7] = e0 - o7, y[1] = e1 + o6, y[6] = e1 - o6;
  y[2] = e2 + o5, y[5] = e2 - o5, y[3] = e3 + o4, y[4] = e3 - o4;
}

// Expects scaled inputs. x[1] = 1 alone gives s = 1, d = 0.7071 and e = 1.7071, so the outputs are
// 1.7071, 0.7071, -0.7071 and -1.7071; a factor of 0.38268 on x[1] turns the first into 0.6533,
// the orthonormal cos(pi/8)/sqrt(2).
void Butterfly4(const float x[4], float y[4]) {
  const float a = x[2] + x[0], b = x[0] - x[2], s = x[3] + x[1];
  const float d = (x[1] - x[3]) * 0.70710677f;
  const float e = s + d;
  y[0] = e + a, y[1] = d + b, y[2] = b - d, y[3] = a - e;
}

// Carries the cosine weights itself, so it cannot be swapped with Butterfly4. x[1] = 1 alone gives
// 1.3066, 0.5412, -0.5412 and -1.3066, twice the orthonormal values; the missing half is folded
// into the horizontal factors.
void Direct4(const float x[4], float y[4]) {
  // Both products round before the sum does. Fusing a multiply with the add would round once less
  // and could change the last bit.
  const float p = x[3] * 0.5411961f + x[1] * 1.306563f;
  const float q = x[1] * 0.5411961f - x[3] * 1.306563f;
  const float a = x[2] + x[0], b = x[0] - x[2];
  y[0] = p + a, y[1] = q + b, y[2] = b - q, y[3] = a - p;
}

// sqrt(1/2), sqrt(3)/2 and their product. With the product as a constant, d5 + d1 in Butterfly12
// is multiplied and rounded once instead of twice.
constexpr float kR = 0.70710677f, kS = 0.8660254f, kK = 0.6123724f;

// Has a DC gain of 2: x[0] = 1 alone makes W, Z, T, Y, H and D equal 2, and with them all twelve
// outputs. The factor rows make up for it, since 0.14434 * 2 = 0.28868 = 1/sqrt(12).
void Butterfly12(const float x[12], float y[12]) {
  const float d5 = x[5] - x[11], d1 = x[1] - x[7];
  const float pa = (d5 + d1) * kK, pb = (x[2] - x[10]) * kS, P = pa + pb;
  const float a = x[11] + x[5], ma = a * -1.5f, b = x[7] + x[1], mb = b * -1.5f;
  const float q = (ma - mb) * kR;
  const float m8 = x[8] * -1.5f, m4 = x[4] * -1.5f, r = m8 - m4, Q = q + r, U = P + Q;
  const float g = x[3] + a, h = x[9] + b, k = (g - h) * kR, V = (g + h) + k;
  const float e = x[10] + x[2], f = x[6] + e, z = (x[0] + x[8]) * 2.0f, W = f + z, T = V + W;
  const float Z = z - f, Y = k + Z, H = Z - k, m48 = m4 + m8, me = e * -1.5f, c = m48 - me;
  const float n = (d5 - d1) * kS, G = c - n;
  const float J = me + m48, L = ma + mb, D = W - V, A1 = r - q, A2 = pb - pa;
  const float A3 = A1 - A2, A4 = A2 + A1, B = Q - P, C = n + c;
  y[0] = U + T;
  y[1] = (U + Y) + G;
  y[2] = G + H;
  y[3] = (J - L) + D;
  y[4] = y[3] + A3;
  y[5] = A3 + H;
  y[6] = B + Y;
  y[8] = (L + J) + T;
  // Needs y[8] first, just as y[4] needs y[3]: the later output continues from the rounded earlier
  // one, so these statements cannot be sorted by index.
  y[7] = y[8] + B;
  y[9] = C + Y;
  y[10] = (C + H) + A4;
  y[11] = A4 + D;
}

// Also has a DC gain of 2: x[0] = 1 alone gives p = u = v = w = 2 and six outputs of 2, matched by
// a first factor of 1/(2 * sqrt(6)) = 0.20412.
void Butterfly6(const float x[6], float y[6]) {
  const float p = (x[0] + x[4]) * 2.0f, s = x[5] + x[1], t = x[3] + s, u = p + t;
  const float a = (x[4] - x[2]) * 1.5f, c = (x[1] - x[5]) * kS;
  y[0] = u - (a - c);
  const float v = p - t, w = v - a, m = s * 1.5f, n = (x[4] + x[2]) * 1.5f, o = m - n;
  y[1] = (w + c) + o;
  y[2] = o + v;
  y[3] = (u - m) - n;
  y[4] = y[3] - (c + a);
  y[5] = w - c;
}

// ---------------------------------------------------------------- constants
const float kPrescale8x8[64] = {
    0.125f,       0.17337997f, 0.16332036f,  0.14698444f,  0.125f,       0.09821187f,  0.06764951f,  0.034487423f,
    0.17337997f,  0.24048492f, 0.22653185f,  0.20387328f,  0.17337997f,  0.13622378f,  0.09383257f,  0.04783543f,
    0.16332036f,  0.22653185f, 0.21338834f,  0.19204442f,  0.16332036f,  0.12832f,     0.088388346f, 0.045059986f,
    0.14698444f,  0.20387328f, 0.19204442f,  0.17283542f,  0.14698444f,  0.11548494f,  0.079547405f, 0.040552918f,
    0.125f,       0.17337997f, 0.16332036f,  0.14698444f,  0.125f,       0.09821187f,  0.06764951f,  0.034487423f,
    0.09821187f,  0.13622378f, 0.12832f,     0.11548494f,  0.09821187f,  0.077164575f, 0.05315188f,  0.027096596f,
    0.06764951f,  0.09383257f, 0.088388346f, 0.079547405f, 0.06764951f,  0.05315188f,  0.03661165f,  0.018664459f,
    0.034487423f, 0.04783543f, 0.045059986f, 0.040552918f, 0.034487423f, 0.027096596f, 0.018664459f, 0.009515058f,
};
// Half the factors of an orthonormal eight-point pass: 0.17677669 is 0.35355338 / 2. The half
// belongs to the four-point vertical pass, because Direct4 applies no scale of its own.
const float kPrescale8[8] = {0.17677669f, 0.24519631f, 0.23096988f, 0.2078674f,
                             0.17677669f, 0.13889256f, 0.09567086f, 0.04877258f};

// A block's output as rows x columns samples.
struct Output {
  int rows, columns;
  std::vector<std::int32_t> samples;
  Output(int r, int c) : rows(r), columns(c), samples(r * c) {}
  std::int32_t& operator()(int r, int c) { return samples[r * columns + c]; }
};

using Block = std::vector<std::int16_t>;
// The horizontal frequency u is the slow index: coefficient (u, v) sits at V * u + v, with V
// vertical frequencies. An int16 converts to float exactly, so nothing is rounded here.
float X(const Block& c, int index) { return static_cast<float>(c[index]); }

// ---------------------------------------------------------------- coding mode 0
Output Literal8x8(const Block& c) {
  // Horizontal pass first, one run per vertical frequency, then one vertical pass per output
  // column. Swapping the passes keeps the exact transform but rounds other intermediate sums, so
  // the bits could differ.
  float w[8][8];  // [n][v]
  for (int v = 0; v < 8; ++v) {
    float x[8], y[8];
    // The factors of both passes are folded into this product: entry (u, v) is g[u] * g[v] with
    // g[0] = 0.35355 and g[1] = 0.49039. Coefficient 0 = 1000 alone becomes 125 and gives samples
    // of 2173.
    for (int u = 0; u < 8; ++u) x[u] = X(c, 8 * u + v) * kPrescale8x8[8 * u + v];
    Butterfly8(x, y);
    for (int n = 0; n < 8; ++n) w[n][v] = y[n];
  }
  Output out(8, 8);
  for (int n = 0; n < 8; ++n) {
    float y[8];
    Butterfly8(w[n], y);
    for (int r = 0; r < 8; ++r) out(r, n) = Sample12(y[r]);
  }
  return out;
}

Output Literal8x4(const Block& c) {
  float w[8][4];
  for (int v = 0; v < 4; ++v) {
    float x[8], y[8];
    // The factor depends on u alone, as Direct4 weights v itself. Coefficient 0 = 1000 alone
    // becomes 176.78, passes both steps unchanged and rounds to 177.
    for (int u = 0; u < 8; ++u) x[u] = X(c, 4 * u + v) * kPrescale8[u];
    Butterfly8(x, y);
    for (int n = 0; n < 8; ++n) w[n][v] = y[n];
  }
  Output out(4, 8);
  for (int n = 0; n < 8; ++n) {
    float y[4];
    Direct4(w[n], y);
    for (int r = 0; r < 4; ++r) out(r, n) = Difference12(y[r]);
  }
  return out;
}

// Gives the means of neighbouring sample pairs of an orthonormal eight-point inverse without
// forming the eight samples. For x[1] the first two weights are 0.49039 and 0.41573, mean 0.45306.
// x[4] is absent because its weights within a pair, 0.35355 and -0.35355, cancel.
void PairMeanStep(const float x[8], float y[4]) {
  const float e0 = 0.35355338f * x[0];
  const float e1 = 0.32664075f * x[2] + -0.13529903f * x[6];
  // Swapping the two operands of one addition is harmless, but moving a term to another
  // parenthesis level changes which partial sums are rounded.
  const float o = ((0.15909483f * x[3] + 0.45306373f * x[1]) + -0.10630376f * x[5]) + -0.09011998f * x[7];
  const float p = ((-0.38408887f * x[3] + 0.18766513f * x[1]) + 0.25663999f * x[5]) + -0.037328918f * x[7];
  y[0] = (e0 + e1) + o;
  y[1] = (e0 - e1) + p;
  y[2] = (e0 - e1) - p;
  y[3] = (e0 + e1) - o;
}

Output Literal8x8To4x4(const Block& c) {
  float w[4][8];  // [m][v]
  for (int v = 0; v < 8; ++v) {
    float x[8], y[4];
    for (int u = 0; u < 8; ++u) x[u] = X(c, 8 * u + v);
    PairMeanStep(x, y);
    for (int m = 0; m < 4; ++m) w[m][v] = y[m];
  }
  Output out(4, 4);
  for (int m = 0; m < 4; ++m) {
    float y[4];
    PairMeanStep(w[m], y);
    for (int r = 0; r < 4; ++r) {
      const float t = y[r] + 2048.5f;
      // The inner clamp cannot alter the result, since 0 to 4095 lies inside the 16-bit range.
      out(r, m) = std::clamp(std::clamp(static_cast<std::int32_t>(t), -32768, 32767), 0, 4095);
    }
  }
  return out;
}

// Each sample is the mean of a 4x4 quarter of the full block. Over four neighbours the even
// frequencies above 0 cancel, for frequency 2 as 0.46194 + 0.19134 - 0.19134 - 0.46194, so u and v
// skip 2, 4 and 6.
Output Literal8x8To2x2(const Block& c) {
  const float w0 = 0.35355338f, w1 = 0.32036445f, w3 = 0.112497024f, w5 = 0.07516811f, w7 = 0.06372445f;
  float left[8] = {}, right[8] = {};
  for (int v : {0, 1, 3, 5, 7}) {
    const float o = ((X(c, 8 + v) * w1 - X(c, 24 + v) * w3) + X(c, 40 + v) * w5) - X(c, 56 + v) * w7;
    const float e = X(c, v) * w0;
    left[v] = o + e;
    right[v] = e - o;
  }
  Output out(2, 2);
  const float* columns[2] = {left, right};
  for (int n = 0; n < 2; ++n) {
    const float* C = columns[n];
    // The vertical chains start from the DC term, whereas the horizontal pass sums the odd terms
    // first and joins the DC term last. Sharing one odd sum between top and bottom would change
    // the rounding.
    const float top = (((C[0] * w0 + C[1] * w1) - C[3] * w3) + C[5] * w5) - C[7] * w7;
    const float bottom = (((C[0] * w0 - C[1] * w1) + C[3] * w3) - C[5] * w5) + C[7] * w7;
    out(0, n) = Sample12(top);
    out(1, n) = Sample12(bottom);
  }
  return out;
}

Output Literal8x4To4x2(const Block& c) {
  const float a0 = 0.35355338f, a2 = 0.32664075f, a6 = -0.13529903f;
  const float b1 = 0.45306373f, b3 = 0.15909483f, b5 = -0.10630376f, b7 = -0.09011998f;
  // 0.25664f here and 0.25663999f in PairMeanStep are two spellings of the same float.
  const float d1 = 0.18766513f, d3 = -0.38408887f, d5 = 0.25664f, d7 = -0.037328918f;
  float columns[4][4] = {};  // [m][v]
  // Vertical frequency 2 is skipped because its weights, 0.5 and -0.5, cancel within each pair of
  // rows. columns[m][2] stays 0 and is not read below.
  for (int v : {0, 1, 3}) {
    auto Xu = [&](int u) { return X(c, 4 * u + v); };
    const float G = Xu(6) * a6 + Xu(2) * a2;
    const float E0 = Xu(0) * a0;
    const float E = G + E0, Eprime = E0 - G;
    const float O = ((Xu(3) * b3 + Xu(1) * b1) + Xu(5) * b5) + Xu(7) * b7;
    const float Oprime = ((Xu(3) * d3 + Xu(1) * d1) + Xu(5) * d5) + Xu(7) * d7;
    columns[0][v] = E + O;
    columns[1][v] = Eprime + Oprime;
    columns[2][v] = Eprime - Oprime;
    columns[3][v] = E - O;
  }
  Output out(2, 4);
  for (int m = 0; m < 4; ++m) {
    const float* C = columns[m];
    const float p = C[1] * 0.46193975f, q = C[0] * 0.5f, t = C[3] * 0.19134171f;
    out(0, m) = Difference12((p + q) - t);
    out(1, m) = Difference12((q - p) + t);
  }
  return out;
}

Output Literal8x4To2x1(const Block& c) {
  const float g0 = 0.17677669f, g1 = 0.16018221f, g3 = -0.056248512f, g5 = 0.037584055f, g7 = -0.031862225f;
  // Averaging over all four rows cancels the vertical frequencies above 0, so the v = 0
  // coefficients suffice. With coefficient 12 = 1000, o is -56.25 and the samples are -56 and 56.
  const float X0 = X(c, 0), X1 = X(c, 4), X3 = X(c, 12), X5 = X(c, 20), X7 = X(c, 28);
  const float o = (X7 * g7 + X3 * g3) + (X1 * g1 + X5 * g5);
  const float a = X0 * g0;
  Output out(1, 2);
  // std::round works on the float itself, with no 0.5 added in single precision. 0.49999997
  // becomes 0 here but 1 in Difference12, so the two are not interchangeable.
  out(0, 0) = std::clamp(static_cast<std::int32_t>(std::round(o + a)), -2048, 2047);
  out(0, 1) = std::clamp(static_cast<std::int32_t>(std::round(a - o)), -2048, 2047);
  return out;
}

// ---------------------------------------------------------------- scaled members
using Step = void (*)(const float*, float*);

// Horizontal pass of `step` (U points) on x_u = X(u, v) * h[u] for each v,
// then for each output column the vertical pass of `vstep` (V points) on
// z_v = w(n, v) * vf[v] (or vf[v] * w(n, v): the product commutes).
Output LiteralScaled(const Block& c, int U, int V, Step hstep, Step vstep, const float* h, const float* vf,
                     bool plane0) {
  std::vector<float> w(U * V);  // [n][v]
  for (int v = 0; v < V; ++v) {
    // Twelve entries fit the largest step; U and V must not exceed that.
    float x[12], y[12];
    for (int u = 0; u < U; ++u) x[u] = X(c, V * u + v) * h[u];
    hstep(x, y);
    for (int n = 0; n < U; ++n) w[n * V + v] = y[n];
  }
  Output out(V, U);
  for (int n = 0; n < U; ++n) {
    float z[12], y[12];
    for (int v = 0; v < V; ++v) z[v] = w[n * V + v] * vf[v];
    vstep(z, y);
    for (int r = 0; r < V; ++r) out(r, n) = plane0 ? Sample12(y[r]) : Difference12(y[r]);
  }
  return out;
}

Output LiteralScaled4x2(const Block& c, const float* h, const float* vf) {
  Output out(2, 4);
  float w[4][2];
  for (int v = 0; v < 2; ++v) {
    float x[4], y[4];
    for (int u = 0; u < 4; ++u) x[u] = X(c, 2 * u + v) * h[u];
    Butterfly4(x, y);
    for (int n = 0; n < 4; ++n) w[n][v] = y[n];
  }
  for (int n = 0; n < 4; ++n) {
    const float a = w[n][1] * vf[1], b = w[n][0] * vf[0];
    out(0, n) = Difference12(a + b);
    out(1, n) = Difference12(b - a);
  }
  return out;
}

Output LiteralScaled2x2(const Block& c, const float* h, const float* vf) {
  // s and d hold the left and right column for each vertical frequency. With h = {1, 1}, vf =
  // {0.5, 0.5} and coefficients 100, 20, 40, 0, s is {140, 20} and d is {60, 20}, so the samples
  // are 2128 and 2088 above 2108 and 2068.
  float s[2], d[2];
  for (int v = 0; v < 2; ++v) {
    s[v] = h[0] * X(c, v) + h[1] * X(c, 2 + v);
    d[v] = h[0] * X(c, v) - h[1] * X(c, 2 + v);
  }
  Output out(2, 2);
  out(0, 0) = Sample12(vf[0] * s[0] + vf[1] * s[1]);
  out(0, 1) = Sample12(vf[0] * d[0] + vf[1] * d[1]);
  out(1, 0) = Sample12(vf[0] * s[0] - vf[1] * s[1]);
  out(1, 1) = Sample12(vf[0] * d[0] - vf[1] * d[1]);
  return out;
}

Output LiteralScaled2x1(const Block& c, const float* h, const float* vf) {
  const float p = h[1] * X(c, 1), q = h[0] * X(c, 0);
  Output out(1, 2);
  // The vertical factor multiplies the finished sum. Applying it to p and q separately would round
  // differently.
  out(0, 0) = Difference12((p + q) * vf[0]);
  out(0, 1) = Difference12((q - p) * vf[0]);
  return out;
}

void B8(const float* x, float* y) { Butterfly8(x, y); }
void B4(const float* x, float* y) { Butterfly4(x, y); }
void B12(const float* x, float* y) { Butterfly12(x, y); }
void B6(const float* x, float* y) { Butterfly6(x, y); }

// ---------------------------------------------------------------- running the builds
constexpr int kStride = 16;  // samples per plane row

template <class Call>
Output RunBuild(int rows, int columns, bool plane0, Call call) {
  std::vector<std::uint16_t> plane(kStride * rows, 0);
  call(plane.data());
  Output out(rows, columns);
  for (int r = 0; r < rows; ++r)
    for (int n = 0; n < columns; ++n) {
      const std::uint16_t raw = plane[r * kStride + n];
      // Difference samples are signed, so the raw 16 bits are reinterpreted before widening: 65480
      // reads back as -56.
      out(r, n) = plane0 ? std::int32_t{raw} : std::int32_t{static_cast<std::int16_t>(raw)};
    }
  return out;
}

// Accessing uint16_t storage through its signed counterpart is allowed by the aliasing rules, so
// one plane type serves both sample kinds.
std::int16_t* Signed(std::uint16_t* p) { return reinterpret_cast<std::int16_t*>(p); }

struct Subject {
  std::string name;
  int coefficients;
  // The literal result, and the result of one lane build.
  std::function<Output(const Block&, const float* h, const float* vf)> literal;
  std::function<Output(const Block&, const float* h, const float* vf, bool vector)> build;
  bool scaled, plane0;
};

std::vector<Subject> Subjects() {
  using S = InverseTransforms<scalar::Lanes>;
  using V = InverseTransforms<sse41::Lanes>;
  using S12 = TwelvePointTransforms<scalar::Lanes>;
  using V12 = TwelvePointTransforms<sse41::Lanes>;
  using Mode0Plane0 = void (*)(std::uint16_t*, std::int32_t, const std::int16_t*);
  using Mode0Difference = void (*)(std::int16_t*, std::int32_t, const std::int16_t*);
  using ScaledPlane0 = void (*)(std::uint16_t*, std::int32_t, const std::int16_t*, const float*, const float*);
  using ScaledDifference = void (*)(std::int16_t*, std::int32_t, const std::int16_t*, const float*, const float*);
  // The returned lambdas are stored in a Subject and outlive this call, hence the capture by
  // value. The stride is passed in bytes, 2 * kStride = 32 for 16 samples.
  auto mode0Plane0 = [](int rows, int columns, Mode0Plane0 s, Mode0Plane0 v) {
    return [=](const Block& c, const float*, const float*, bool vector) {
      return RunBuild(rows, columns, true, [&](std::uint16_t* d) { (vector ? v : s)(d, 2 * kStride, c.data()); });
    };
  };
  auto mode0Difference = [](int rows, int columns, Mode0Difference s, Mode0Difference v) {
    return [=](const Block& c, const float*, const float*, bool vector) {
      return RunBuild(rows, columns, false,
                      [&](std::uint16_t* d) { (vector ? v : s)(Signed(d), 2 * kStride, c.data()); });
    };
  };
  auto scaledPlane0 = [](int rows, int columns, ScaledPlane0 s, ScaledPlane0 v) {
    return [=](const Block& c, const float* h, const float* vf, bool vector) {
      return RunBuild(rows, columns, true,
                      [&](std::uint16_t* d) { (vector ? v : s)(d, 2 * kStride, c.data(), h, vf); });
    };
  };
  auto scaledDifference = [](int rows, int columns, ScaledDifference s, ScaledDifference v) {
    return [=](const Block& c, const float* h, const float* vf, bool vector) {
      return RunBuild(rows, columns, false,
                      [&](std::uint16_t* d) { (vector ? v : s)(Signed(d), 2 * kStride, c.data(), h, vf); });
    };
  };
  auto unscaled = [](Output (*f)(const Block&)) {
    return [f](const Block& c, const float*, const float*) { return f(c); };
  };
  auto scaled = [](int U, int V, Step hs, Step vs, bool plane0) {
    return [=](const Block& c, const float* h, const float* vf) {
      return LiteralScaled(c, U, V, hs, vs, h, vf, plane0);
    };
  };
  // The build adapters take rows before columns, while scaled takes U before V, so an 8x4
  // transform appears as (4, 8) in one and (8, 4) in the other.
  return {
      {"InverseTransform8x8", 64, unscaled(Literal8x8),
       mode0Plane0(8, 8, S::InverseTransform8x8, V::InverseTransform8x8), false, true},
      {"InverseTransform8x4", 32, unscaled(Literal8x4),
       mode0Difference(4, 8, S::InverseTransform8x4, V::InverseTransform8x4), false, false},
      {"InverseTransform8x8To4x4", 64, unscaled(Literal8x8To4x4),
       mode0Plane0(4, 4, S::InverseTransform8x8To4x4, V::InverseTransform8x8To4x4), false, true},
      {"InverseTransform8x8To2x2", 64, unscaled(Literal8x8To2x2),
       mode0Plane0(2, 2, S::InverseTransform8x8To2x2, V::InverseTransform8x8To2x2), false, true},
      {"InverseTransform8x4To4x2", 32, unscaled(Literal8x4To4x2),
       mode0Difference(2, 4, S::InverseTransform8x4To4x2, V::InverseTransform8x4To4x2), false, false},
      {"InverseTransform8x4To2x1", 32, unscaled(Literal8x4To2x1),
       mode0Difference(1, 2, S::InverseTransform8x4To2x1, V::InverseTransform8x4To2x1), false, false},
      {"ScaledInverseTransform8x8", 64, scaled(8, 8, B8, B8, true),
       scaledPlane0(8, 8, S::ScaledInverseTransform8x8, V::ScaledInverseTransform8x8), true, true},
      {"ScaledInverseTransform8x4", 32, scaled(8, 4, B8, B4, false),
       scaledDifference(4, 8, S::ScaledInverseTransform8x4, V::ScaledInverseTransform8x4), true, false},
      {"ScaledInverseTransform4x4", 16, scaled(4, 4, B4, B4, true),
       scaledPlane0(4, 4, S::ScaledInverseTransform4x4, V::ScaledInverseTransform4x4), true, true},
      {"ScaledInverseTransform4x2", 8, LiteralScaled4x2,
       scaledDifference(2, 4, S::ScaledInverseTransform4x2, V::ScaledInverseTransform4x2), true, false},
      {"ScaledInverseTransform2x2", 4, LiteralScaled2x2,
       scaledPlane0(2, 2, S::ScaledInverseTransform2x2, V::ScaledInverseTransform2x2), true, true},
      {"ScaledInverseTransform2x1", 2, LiteralScaled2x1,
       scaledDifference(1, 2, S::ScaledInverseTransform2x1, V::ScaledInverseTransform2x1), true, false},
      {"ScaledInverseTransform12x12", 144, scaled(12, 12, B12, B12, true),
       scaledPlane0(12, 12, S12::ScaledInverseTransform12x12, V12::ScaledInverseTransform12x12), true, true},
      {"ScaledInverseTransform12x6", 72, scaled(12, 6, B12, B6, false),
       scaledDifference(6, 12, S12::ScaledInverseTransform12x6, V12::ScaledInverseTransform12x6), true, false},
  };
}

Block RandomBlock(int count, std::mt19937& random) {
  // Mixed magnitudes: mostly small AC levels with occasional large ones, so
  // both the rounding of small sums and the clamps are reached.
  Block block(count);
  for (auto& x : block) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    // Six draws in ten stay within 64, three within 2048 and one within 32767.
    const int limit = kind < 6 ? 64 : kind < 9 ? 2048 : 32767;
    x = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-limit, limit)(random));
  }
  return block;
}

// Factor rows: every table row, and rows of arbitrary factors in [-1.5, 1.5].
std::vector<std::pair<std::vector<float>, std::vector<float>>> FactorRows(bool plane0, std::mt19937& random) {
  std::vector<std::pair<std::vector<float>, std::vector<float>>> rows;
  // Mode 0 is left out; the 12 table rows of modes 1 to 3 and 4 random ones make 16. Every scaled
  // transform runs with all of them, including rows meant for other sizes.
  for (int mode = 1; mode < 4; ++mode)
    for (int scale = 0; scale < 4; ++scale) {
      const float* h = plane0 ? TransformFactors::Plane0Horizontal[mode][scale]
                              : TransformFactors::DifferenceHorizontal[mode][scale];
      const float* vf = plane0 ? TransformFactors::Plane0Vertical[mode][scale]
                               : TransformFactors::DifferenceVertical[mode][scale];
      rows.emplace_back(std::vector<float>(h, h + 12), std::vector<float>(vf, vf + 12));
    }
  std::uniform_real_distribution<float> factor(-1.5f, 1.5f);
  for (int i = 0; i < 4; ++i) {
    std::vector<float> h(12), vf(12);
    for (auto& f : h) f = factor(random);
    for (auto& f : vf) f = factor(random);
    rows.emplace_back(h, vf);
  }
  return rows;
}

TEST(InverseTransforms, EveryBuildFollowsTheLiteralOperationOrder) {
  const bool haveSse41 = platform::DetectCpuFeatures().sse41;
  std::mt19937 random(2026);
  for (const Subject& s : Subjects()) {
    // Unscaled transforms ignore the factor pointers, so a single dummy row keeps the loop running
    // once for them.
    const auto rows = s.scaled ? FactorRows(s.plane0, random)
                               : std::vector<std::pair<std::vector<float>, std::vector<float>>>{{{0}, {0}}};
    for (const auto& [h, vf] : rows)
      for (int trial = 0; trial < 150; ++trial) {
        const Block block = RandomBlock(s.coefficients, random);
        const Output expected = s.literal(block, h.data(), vf.data());
        EXPECT_EQ(s.build(block, h.data(), vf.data(), false).samples, expected.samples) << "scalar " << s.name;
        if (haveSse41) {
          EXPECT_EQ(s.build(block, h.data(), vf.data(), true).samples, expected.samples) << "sse41 " << s.name;
        }
        // Stops after the first differing block. EXPECT rather than ASSERT lets both builds report
        // on that block first.
        if (HasFailure()) return;
      }
  }
}

}  // namespace
}  // namespace kestrix
