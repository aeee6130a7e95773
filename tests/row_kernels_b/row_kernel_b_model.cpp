#include "row_kernel_b_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/colour_stage_model.h"

namespace kestrix::row_kernel_b_test {
namespace {

double Clamp(double x, double low, double high) { return std::min(std::max(x, low), high); }
double Clamp01(double x) { return Clamp(x, 0, 1); }

bool IsEightBit(int column) { return column <= 1; }
bool IsFloat(int column) { return column >= 6; }

// How far single precision may take a table position from the exact one.
double Margin(double p) { return 2e-6 * std::abs(p) + 1e-4; }
// True when p lies within that margin of a point where rounding to the
// nearest index changes its result.
bool NearHalfStep(double p) { return std::abs(p - std::floor(p) - 0.5) < Margin(p); }

}  // namespace

double BodyModelB::Curve(double v) const {
  const FrameProcessingConstants& r = record;
  return v >= r.blackModelReference
             ? (v * r.blackModelQuadratic[0] + r.blackModelQuadratic[1]) * v + r.blackModelQuadratic[2]
             : v * r.blackModelLinear[0] + r.blackModelLinear[1];
}

double BodyModelB::SignedCurve(double t) const {
  const FrameProcessingConstants& r = record;
  const double u = std::abs(4 * t) + r.blackModelReference;
  const double value = u * u * r.blackModelQuadratic[0] + u * r.blackModelQuadratic[1] + r.blackModelQuadratic[2] -
                       r.blackAtReference;
  return t < 0 ? -0.5 * value : 0.5 * value;
}

std::uint16_t BodyModelB::Full(std::int64_t x, std::int64_t y) const {
  return planes.plane0[y * planes.stride + x];
}

std::int16_t BodyModelB::Diff(const std::int16_t* plane, std::int64_t x, std::int64_t y) const {
  // The difference planes are half as wide as plane 0 at every table-B scale.
  return plane[y * (planes.stride / 2) + x];
}

// Plane A sits on the even rows and columns, plane B on the odd ones; a
// channel missing at a pixel is the sum of its nearest sites' curved values
// carried over by the ratio of the pixel's guide weight to theirs.
void BodyModelB::FullResolutionInput(std::uint32_t x, std::uint32_t y, double (&c)[3]) const {
  const std::int64_t X = std::int64_t{geometry.rectX} + x, Y = std::int64_t{geometry.rectY} + y;
  const double black = record.inputBlackLevel, floor = record.stageCode;
  const auto W = [&](std::int64_t px, std::int64_t py) { return std::max(Curve(Full(px, py)) - black, floor); };
  const auto A = [&](std::int64_t i, std::int64_t j) { return SignedCurve(Diff(planes.a, i, j)); };
  const auto B = [&](std::int64_t i, std::int64_t j) { return SignedCurve(Diff(planes.b, i, j)); };
  const std::int64_t k = X >> 1, j = Y >> 1;
  const double w = W(X, Y);
  c[0] = Curve(Full(X, Y));
  if ((Y & 1) == 0 && (X & 1) == 0) {
    c[1] = A(k, j);
    c[2] = (B(k - 1, j - 1) + B(k, j - 1) + B(k - 1, j) + B(k, j)) * w /
           (W(X - 1, Y - 1) + W(X + 1, Y - 1) + W(X - 1, Y + 1) + W(X + 1, Y + 1));
  } else if ((Y & 1) == 0) {
    c[1] = (A(k, j) + A(k + 1, j)) * w / (W(X - 1, Y) + W(X + 1, Y));
    c[2] = (B(k, j - 1) + B(k, j)) * w / (W(X, Y - 1) + W(X, Y + 1));
  } else if ((X & 1) == 0) {
    c[1] = (A(k, j) + A(k, j + 1)) * w / (W(X, Y - 1) + W(X, Y + 1));
    c[2] = (B(k - 1, j) + B(k, j)) * w / (W(X - 1, Y) + W(X + 1, Y));
  } else {
    c[1] = (A(k, j) + A(k + 1, j) + A(k, j + 1) + A(k + 1, j + 1)) * w /
           (W(X - 1, Y - 1) + W(X + 1, Y - 1) + W(X - 1, Y + 1) + W(X + 1, Y + 1));
    c[2] = B(k, j);
  }
}

// Output pixel (x, y) is plane-0 sample (rect.x + x + 1, rect.y + y + 1),
// the inner sample of one quad of a 4 x 4 neighbourhood whose four quads own
// the difference samples around it.
void BodyModelB::ScaledInput(std::uint32_t x, std::uint32_t y, double (&c)[3]) const {
  const FrameProcessingConstants& r = record;
  const std::int64_t jp = x & 1, rp = y & 1;
  const std::int64_t nx = std::int64_t{geometry.rectX} + x - jp, ny = std::int64_t{geometry.rectY} + y - rp;
  const std::int64_t sx = std::int64_t{geometry.diffRectX} + (x >> 1), sy = std::int64_t{geometry.diffRectY} + (y >> 1);
  const double black = r.inputBlackLevel, floor = r.stageCode;
  // Quads TL, TR, BL, BR by their top-left sample; samples within a quad in
  // the order bottom-left, bottom-right, top-right, top-left.
  const std::int64_t quadX[4] = {nx, nx + 2, nx, nx + 2}, quadY[4] = {ny, ny, ny + 2, ny + 2};
  const std::int64_t sampleX[4] = {0, 1, 1, 0}, sampleY[4] = {1, 1, 0, 0};
  double s[4][4];
  for (int q = 0; q < 4; ++q)
    for (int k = 0; k < 4; ++k)
      s[q][k] = std::max(floor, Curve(Full(quadX[q] + sampleX[k], quadY[q] + sampleY[k])) - black);
  enum { TL, TR, BL, BR };
  // The pixel's quad and matrix row: TL, TR, BL, BR inner samples.
  const int row = static_cast<int>(2 * rp + jp);
  const int quadOfRow[4] = {TL, TR, BL, BR}, innerOfRow[4] = {1, 0, 2, 3};
  const double inner = s[quadOfRow[row]][innerOfRow[row]];
  c[0] = Curve(Full(std::int64_t{geometry.rectX} + x + 1, std::int64_t{geometry.rectY} + y + 1));
  // Sites in the order BL, BR, TR, TL.
  const int quadOfSite[4] = {BL, BR, TR, TL};
  const std::int64_t siteX[4] = {sx, sx + 1, sx + 1, sx}, siteY[4] = {sy + 1, sy + 1, sy, sy};
  for (int plane = 0; plane < 2; ++plane) {
    const float* params = r.chromaWeights + 20 * plane;
    double numerator = 0, denominator = 0;
    for (int site = 0; site < 4; ++site) {
      const int q = quadOfSite[site];
      double brightness = 0;
      for (int k = 0; k < 4; ++k) brightness += s[q][k] * params[16 + k];
      const double m = params[4 * row + site];
      numerator += m * SignedCurve(Diff(plane == 0 ? planes.a : planes.b, siteX[site], siteY[site]));
      denominator += m * brightness;
    }
    c[1 + plane] = numerator / denominator * inner;
  }
}

void BodyModelB::ColourStage(int key, double (&c)[3]) const {
  const FrameProcessingConstants& r = record;
  if (key & kRowKernelChromaBlend) {
    float cb0;
    std::memcpy(&cb0, &r.reserved396, 4);
    const double level = c[0] - r.inputBlackLevel;
    const double w =
        Clamp01(Clamp01((level - cb0) * r.chromaBlendFloor) * r.chromaBlendMinusHalf + r.chromaBlendHalf);
    c[1] += (level * r.chromaBlendBlueWeight - c[1]) * w;
    c[2] += (level * r.chromaBlendRedWeight - c[2]) * w;
  }
  double ch[3] = {c[0] - 2.0 / 3 * c[1] + 4.0 / 3 * c[2], c[0] - 2.0 / 3 * c[1] - 2.0 / 3 * c[2],
                  c[0] + 4.0 / 3 * c[1] - 2.0 / 3 * c[2]};
  for (double& v : ch) v = Clamp(v, 0, 65535);
  if (key & kRowKernelHighlightRecovery) {
    test::ModelHighlightRecovery(r, ch);
  } else {
    for (int k = 0; k < 3; ++k) ch[k] = std::min(ch[k] * r.whiteBalanceGains[k] + r.whiteBalanceOffsets[k], 65535.0);
  }
  const double d0 = ch[0] - ch[2], d1 = ch[1] - ch[2];
  double o[3], p[3];
  for (int k = 0; k < 3; ++k) {
    o[k] = r.matrix[2 * k] * d0 + r.matrix[2 * k + 1] * d1 + ch[2];
    p[k] = r.compressedMatrix[2 * k] * d0 + r.compressedMatrix[2 * k + 1] * d1 + ch[2];
  }
  if (key & kRowKernelSatComp) test::ModelSatComp(r, p, o);
  for (int k = 0; k < 3; ++k) c[k] = o[k];
}

bool BodyModelB::Pixel(int key, int column, std::uint32_t x, std::uint32_t y, double (&low)[3],
                       double (&high)[3]) const {
  const FrameProcessingConstants& r = record;
  double c[3];
  if (key & kRowKernelScaled) {
    ScaledInput(x, y, c);
  } else {
    FullResolutionInput(x, y, c);
  }
  ColourStage(key, c);
  const double scale = r.curveIndexScale;
  const float* table = r.outputTable.f32;
  const auto linear = [&](double v) { return test::ModelLinearLookup(r, v); };
  if ((key & (kRowKernelSaturation | kRowKernelLut3D)) == 0) {
    for (int k = 0; k < 3; ++k) {
      if (IsFloat(column)) {
        low[k] = high[k] = linear(c[k]);
      } else {
        const double p = c[k] * scale;
        // Either entry next to a boundary that single precision may cross.
        for (const double at : {p - Margin(p), p + Margin(p)}) {
          const int index = static_cast<int>(Clamp(std::floor(at), 0, 32767));
          const double entry = IsEightBit(column) ? r.outputTable.u8[index] : r.outputTable.u16[index];
          low[k] = at < p ? entry : std::min(low[k], entry);
          high[k] = at < p ? entry : std::max(high[k], entry);
        }
      }
    }
    return true;
  }
  double o[3];
  for (int k = 0; k < 3; ++k) {
    if (IsEightBit(column)) {
      const double p = c[k] * scale;
      if (p > -0.5 - Margin(p) && p < 32767.5 + Margin(p) && NearHalfStep(p)) return false;
      o[k] = table[static_cast<int>(Clamp(std::nearbyint(p), 0, 32767))];
    } else {
      o[k] = linear(c[k]);
    }
  }
  const double full = IsFloat(column) ? 0 : IsEightBit(column) ? 255 : 65535;
  test::ModelLutPath(r, (key & kRowKernelSaturation) != 0, (key & kRowKernelLut3D) != 0, full, o);
  for (int k = 0; k < 3; ++k) low[k] = high[k] = o[k];
  return true;
}

double StoredChannel(int column, const std::uint8_t* image, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                     std::uint32_t y, int k) {
  const std::size_t pixel = std::size_t{y} * w + x;
  switch (column) {
    case 0: return image[4 * pixel + static_cast<std::size_t>(k)];
    case 5: {
      std::uint16_t v;
      std::memcpy(&v, image + 2 * (static_cast<std::size_t>(k) * w * h + pixel), 2);
      return v;
    }
    case 8: {
      float v;
      std::memcpy(&v, image + 16 * pixel + 4 * static_cast<std::size_t>(2 - k), 4);
      return v;
    }
    default: return std::nan("");
  }
}

}  // namespace kestrix::row_kernel_b_test
