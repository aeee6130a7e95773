/*
 * Computes in double precision the three channels a kernel should give for one pixel, and reads
 * the stored ones back in the same c0, c1, c2 order. ModelPixelOf sends the samples through
 * FrontEnd, then either takes the result straight from the output table or reads that table as
 * floats and applies the optional saturation and lattice steps. Key bit 1 selects highlight
 * recovery, 2 the saturation step, 8 the lattice and 16 the second matrix. Nothing is kept between
 * calls: results depend on the arguments and the tables they point to.
 */
#include "row_kernel_a_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "isa/output/output_formats.h"

namespace kestrix::row_kernel_a_test {
namespace {

// Table positions closer than this to a rounding edge are ambiguous: the
// kernels compute them in single precision, a few ulps of 32768 away.
constexpr double kBoundary = 0.05;

// A NaN comes out as NaN, because both comparisons are false for it.
double Clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }
double Ramp(double x, double scale, double offset) { return Clamp(x * scale + offset, 0.0, 1.0); }

// Linear read of the float table at position v.
double Linear(const float* t, double v) {
  // Stopping at 32766 keeps t[i + 1] within entry 32767. Position 10.25 gives t[10] plus a quarter
  // of the step to t[11].
  v = Clamp(v, 0.0, 32766.0);
  const int i = static_cast<int>(std::floor(v));
  return t[i] + (static_cast<double>(t[i + 1]) - t[i]) * (v - i);
}

std::array<double, 3> FrontEnd(const FrameProcessingConstants& r, int key, double p, double a, double b) {
  // With p = 1000, a = 100 and b = 20 the channels are 980, 940 and 1140: c2 - c1 is 2a and c0 -
  // c1 is 2b.
  std::array<double, 3> c = {p - 0.5 * a + 1.5 * b, p - 0.5 * a - 0.5 * b, p + 1.5 * a - 0.5 * b};
  for (double& x : c) {
    x = Clamp(x, 0.0, 4095.0);
    // The curve is quadratic from the reference upwards, the reference included, and linear below
    // it.
    x = x >= r.blackModelReference ? (r.blackModelQuadratic[0] * x + r.blackModelQuadratic[1]) * x + r.blackModelQuadratic[2]
                                   : r.blackModelLinear[0] * x + r.blackModelLinear[1];
  }
  if (key & 1) {
    // Copied before the rules run, so a rule that changes this channel does not alter the
    // reference. Sources are read afresh, so rule 2 sees what rule 1 wrote.
    const double reference = c[r.hrReferenceChannel];
    const struct {
      int target, source;
      double toReference, toSource;
    } rules[2] = {{r.hrRule1Target, r.hrRule1Source, r.hrRule1ToReference, r.hrRule1ToSource},
                  {r.hrRule2Target, r.hrRule2Source, r.hrRule2ToReference, r.hrRule2ToSource}};
    for (const auto& rule : rules) {
      const double t = c[rule.target], s = c[rule.source];
      const double h = 0.5 * Ramp(s, r.hrRampScale, r.hrRampOffset);
      // As the source climbs its ramp, the weights move from half and half to the reference alone.
      const double e = (0.5 + h) * rule.toReference * reference + (0.5 - h) * rule.toSource * s;
      // A rule can only raise its target, by the target's own ramp: t = 3000, e = 3800 and u =
      // 0.25 give 3200.
      if (t < e) {
        const double u = Ramp(t, r.hrRampScale, r.hrRampOffset);
        c[rule.target] = (1 - u) * t + u * e;
      }
    }
    for (int k = 0; k < 3; ++k) c[k] = c[k] * r.whiteBalanceGains[k] + r.whiteBalanceOffsets[k];
  } else {
    // Only this path caps at 65535; recovered highlights keep values above it.
    for (int k = 0; k < 3; ++k) c[k] = std::min(c[k] * r.whiteBalanceGains[k] + r.whiteBalanceOffsets[k], 65535.0);
  }
  const auto apply = [&](const float* m) {
    std::array<double, 3> out;
    // Each row stores two coefficients and the third is implied as one minus their sum, so equal
    // channels pass unchanged.
    for (int k = 0; k < 3; ++k) out[k] = m[2 * k] * (c[0] - c[2]) + m[2 * k + 1] * (c[1] - c[2]) + c[2];
    return out;
  };
  std::array<double, 3> v = apply(r.matrix);
  if (key & 16) {
    // Applied to the balanced channels, not to the first matrix's result.
    const std::array<double, 3> second = apply(r.compressedMatrix);
    std::array<double, 3> d;
    for (int k = 0; k < 3; ++k) d[k] = v[k] - r.outputBlackLevel;
    // The floor keeps the division below away from zero and negative totals.
    const double total = std::max(d[0] + d[1] + d[2], 0.0001);
    // Equal channels give 0 and a single non-zero channel gives 1; d = (3, 2, 1) gives (6 + 3 - 4)
    // / 12, about 0.42.
    const double sat = (total + std::max({d[0], d[1], d[2]}) - 4 * std::min({d[0], d[1], d[2]})) / (2 * total);
    const double remapped = r.satCompThreshold < sat ? sat * r.satCompSlope + r.satCompKnee : sat;
    const double ratio = sat > 0 ? remapped / sat : 1.0;
    const double weight = Ramp(total, r.satCompScale, r.satCompBias);
    // Equals satCompInvLimit * weight * (1 - ratio). At or below the threshold the ratio is 1, so
    // f is 0 and the first matrix's result stands.
    const double f = r.satCompInvLimit * (1 - (1 + weight * (ratio - 1)));
    for (int k = 0; k < 3; ++k) v[k] += f * (second[k] - v[k]);
  }
  return v;
}

std::array<double, 3> Tetrahedral(const float* lattice, std::uint32_t n, std::array<double, 3> c) {
  std::array<int, 3> i;
  std::array<double, 3> f;
  for (int k = 0; k < 3; ++k) {
    // The cap keeps the cell index at most n - 2 for n of 2 or more: with n = 17, an input of 1
    // lands at 15.9984, in cell 15.
    const double x = Clamp(c[k], 0.0, 0.9999) * (static_cast<double>(n) - 1);
    i[k] = std::min(static_cast<int>(std::floor(x)), static_cast<int>(n) - 1);
    f[k] = x - i[k];
  }
  const auto entry = [&](std::array<int, 3> at, int k) {
    // Matters for n = 1, where the neighbour at index 1 must fall back to the single point.
    for (int& x : at) x = std::min(x, static_cast<int>(n) - 1);
    return static_cast<double>(lattice[3 * ((std::size_t(at[0]) * n + at[1]) * n + at[2]) + k]);
  };
  std::array<int, 3> order = {0, 1, 2};
  // Ties may sort either way: the one corner that depends on their order then has weight 0.
  std::sort(order.begin(), order.end(), [&](int x, int y) { return f[x] > f[y]; });
  std::array<double, 3> out;
  for (int k = 0; k < 3; ++k) {
    std::array<int, 3> v1 = i, v2 = i, v3 = {i[0] + 1, i[1] + 1, i[2] + 1};
    v1[order[0]] += 1;
    v2[order[0]] += 1;
    v2[order[1]] += 1;
    // Walks from the cell's base corner to the opposite one, largest fraction first. Fractions
    // 0.5, 0.3 and 0.1 give weights 0.5, 0.2, 0.2 and 0.1, which sum to 1.
    out[k] = (1 - f[order[0]]) * entry(i, k) + (f[order[0]] - f[order[1]]) * entry(v1, k) +
             (f[order[1]] - f[order[2]]) * entry(v2, k) + f[order[2]] * entry(v3, k);
  }
  return out;
}

}  // namespace

ModelPixel ModelPixelOf(const FrameProcessingConstants& r, int column, int key, const float* lattice,
                        std::uint32_t n, double plane0, double a, double b) {
  ModelPixel pixel{};
  const std::array<double, 3> c = FrontEnd(r, key, plane0, a, b);
  const double scale = r.curveIndexScale;
  const bool integer = !IsFloatColumn(column);
  const double fullScale = IsEightBitColumn(column) ? 255.0 : 65535.0;
  const auto near = [&](double position, double edge) {
    if (position <= kBoundary || position >= 32767.0 - kBoundary) return false;  // held at a table end
    const double fraction = position - std::floor(position);
    // The shifted tests catch neighbours across a whole number: for edge 0, fraction 0.98 is as
    // close as 0.02.
    return std::fabs(fraction - edge) < kBoundary || std::fabs(fraction - edge - 1) < kBoundary ||
           std::fabs(fraction - edge + 1) < kBoundary;
  };
  if ((key & (2 | 8)) == 0) {
    for (int k = 0; k < 3; ++k) {
      if (integer) {
        const double position = Clamp(scale * c[k], 0.0, 32767.0);
        // One channel near an edge marks the whole pixel. This lookup truncates, so 100.7 reads
        // entry 100 and the edges are the whole numbers.
        pixel.ambiguous |= near(position, 0.0);
        const int index = static_cast<int>(std::floor(position));
        pixel.value[k] = IsEightBitColumn(column) ? r.outputTable.u8[index] : r.outputTable.u16[index];
      } else {
        pixel.value[k] = Linear(r.outputTable.f32, scale * c[k]);
      }
    }
    return pixel;
  }
  std::array<double, 3> v;
  for (int k = 0; k < 3; ++k) {
    if (integer) {
      const double position = Clamp(scale * c[k], 0.0, 32767.0);
      pixel.ambiguous |= near(position, 0.5);
      // Here the lookup rounds, so 100.7 reads entry 101 and the edges lie at one half. The table
      // must hold floats on this path even for integer formats.
      v[k] = r.outputTable.f32[static_cast<int>(std::nearbyint(position))];
    } else {
      v[k] = Linear(r.outputTable.f32, scale * c[k]);
    }
  }
  if (key & 2) {
    const double s = r.desaturation;
    std::array<double, 3> y;
    for (int k = 0; k < 3; ++k) {
      const double next = v[(k + 1) % 3], previous = v[(k + 2) % 3];
      // Adds s times the second difference around the channel ring: for v = (0.2, 0.5, 0.8),
      // channel 0 becomes 0.2 + 0.9s. Writing to y keeps v intact for the other channels.
      y[k] = ((next - v[k]) - (v[k] - previous)) * s + v[k];
      y[k] = y[k] * 1.1689497 - 0.07305936;
    }
    v = y;
  }
  if (key & 8) v = Tetrahedral(lattice, n, v);
  // Integer results keep their fraction, so the comparison must allow for the kernel's rounding.
  for (int k = 0; k < 3; ++k) pixel.value[k] = integer ? Clamp(v[k] * fullScale, 0.0, fullScale) : v[k];
  return pixel;
}

std::array<double, 4> StoredPixel(const std::uint8_t* image, int column, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t i, std::uint32_t j) {
  const std::size_t pixel = std::size_t{j} * w + i;
  const std::size_t planeSize = std::size_t{w} * h;
  // The index counts elements, not bytes; memcpy avoids reading the byte buffer through another
  // type.
  const auto element = [&](std::size_t index) -> double {
    if (IsEightBitColumn(column)) return image[index];
    if (IsFloatColumn(column)) {
      float f;
      std::memcpy(&f, image + 4 * index, 4);
      return f;
    }
    std::uint16_t u;
    std::memcpy(&u, image + 2 * index, 2);
    return u;
  };
  std::array<double, 4> out = {0, 0, 0, -1};
  if (IsPlanarColumn(column)) {
    // Planes follow each other, w * h elements apart: in a 16 x 4 image, pixel (3, 2) is element
    // 35 and its c1 is element 99.
    for (int k = 0; k < 3; ++k) out[k] = element(k * planeSize + pixel);
    return out;
  }
  const int components = ComponentsPerPixel(column);
  const bool bgr = IsBgrColumn(column);
  // In BGR order the first stored element is c2; a fourth element is alpha in either order.
  for (int k = 0; k < 3; ++k) out[bgr ? 2 - k : k] = element(pixel * components + k);
  if (components == 4) out[3] = element(pixel * components + 3);
  return out;
}

}  // namespace kestrix::row_kernel_a_test
