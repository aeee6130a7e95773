/*
 * Works out the colour stages for one pixel in double precision, with settings read from
 * FrameProcessingConstants and no state kept between calls. ModelLutPath evaluates AffineColour
 * directly, while AffineLattice samples the same function on a grid. Linear interpolation
 * reproduces an affine function up to rounding, so results through the lattice can be compared
 * with the model.
 */
#include "tests/support/colour_stage_model.h"

#include <algorithm>
#include <cmath>

namespace kestrix::test {
namespace {

double Clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }

}  // namespace

void ModelHighlightRecovery(const FrameProcessingConstants& r, double (&c)[3]) {
  // Read once, so both rules use the original reference even if rule 1 changes that channel;
  // sources are read live, so rule 2 can see rule 1's result.
  const double reference = c[r.hrReferenceChannel];
  const int targets[2] = {r.hrRule1Target, r.hrRule2Target}, sources[2] = {r.hrRule1Source, r.hrRule2Source};
  const double toReference[2] = {r.hrRule1ToReference, r.hrRule2ToReference};
  const double toSource[2] = {r.hrRule1ToSource, r.hrRule2ToSource};
  for (int i = 0; i < 2; ++i) {
    const double h = Clamp01(c[sources[i]] * r.hrRampScale + r.hrRampOffset);
    const double w = 0.5 - 0.5 * h;
    const double estimate = (1 - w) * toReference[i] * reference + w * toSource[i] * c[sources[i]];
    const double u = Clamp01(c[targets[i]] * r.hrRampScale + r.hrRampOffset);
    // Only ever raises the target: 0.8 with estimate 1.0 and u 0.5 becomes 0.9.
    if (c[targets[i]] < estimate) c[targets[i]] = (1 - u) * c[targets[i]] + estimate * u;
  }
  for (int k = 0; k < 3; ++k) c[k] = c[k] * r.whiteBalanceGains[k] + r.whiteBalanceOffsets[k];
}

void ModelSatComp(const FrameProcessingConstants& r, const double (&u)[3], double (&v)[3]) {
  const double e[3] = {v[0] - r.outputBlackLevel, v[1] - r.outputBlackLevel, v[2] - r.outputBlackLevel};
  const double total = std::max(e[0] + e[1] + e[2], 0.0001);
  // Grey gives 0 and a single lit channel gives 1; (0.6, 0.3, 0.1) gives (0.6 + 1 - 0.4) / 1 * 0.5
  // = 0.6.
  const double sat = ((std::max({e[0], e[1], e[2]}) + total) - 4 * std::min({e[0], e[1], e[2]})) / total * 0.5;
  const double remapped = sat > r.satCompThreshold ? sat * r.satCompSlope + r.satCompKnee : sat;
  // Grey would divide by zero; a ratio of 1 makes mix 0, which leaves v unchanged.
  const double ratio = sat > 0 ? remapped / sat : 1.0;
  const double weight = Clamp01(total * r.satCompScale + r.satCompBias);
  const double mix = (1 - ((ratio - 1) * weight + 1)) * r.satCompInvLimit;
  for (int k = 0; k < 3; ++k) v[k] = (u[k] - v[k]) * mix + v[k];
}

double ModelLinearLookup(const FrameProcessingConstants& r, double x) {
  const float* table = r.outputTable.f32;
  // The cap keeps i + 1 at 32767 or below. A position of 2.25 gives entry 2 plus a quarter of the
  // step to entry 3.
  const double p = std::min(std::max(x * r.curveIndexScale, 0.0), 32766.0);
  const int i = static_cast<int>(p);
  return double(table[i]) + (double(table[i + 1]) - table[i]) * (p - i);
}

void ModelLutPath(const FrameProcessingConstants& r, bool saturation, bool lut3d, double full, double (&o)[3]) {
  if (saturation) {
    const double kk = r.desaturation;
    const double t[3] = {o[0] + kk * ((o[1] + o[2]) - 2 * o[0]), o[1] + kk * ((o[2] + o[0]) - 2 * o[1]),
                         o[2] + kk * ((o[0] + o[1]) - 2 * o[2])};
    // Maps 16/256 to 0 and 235/256 to 1.
    for (int k = 0; k < 3; ++k) o[k] = t[k] * (256.0 / 219.0) - 16.0 / 219.0;
  }
  if (lut3d) {
    double x[3];
    // Clamped into a copy, because each output channel needs all three inputs unmodified.
    for (int k = 0; k < 3; ++k) x[k] = std::min(std::max(o[k], 0.0), 0.9999);
    for (int k = 0; k < 3; ++k) o[k] = AffineColour(k, x[0], x[1], x[2]);
  }
  if (full != 0) {
    for (double& v : o) v = std::nearbyint(std::min(std::max(v * full, 0.0), full));
  }
}

double AffineColour(int k, double red, double green, double blue) {
  // Each row sums to less than 1, so inputs in 0..1 stay in range.
  const double m[3][4] = {{0.7, 0.2, 0.05, 0.02}, {0.1, 0.8, 0.05, 0.01}, {0.05, 0.1, 0.75, 0.03}};
  return m[k][0] * red + m[k][1] * green + m[k][2] * blue + m[k][3];
}

// Red varies slowest and blue fastest: with n = 2, node (1, 0, 1) starts at 3 * 5 = 15. n must be
// at least 2, as n - 1 is the divisor.
std::vector<float> AffineLattice(std::uint32_t n) {
  std::vector<float> lattice(std::size_t{n} * n * n * 3);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      for (std::uint32_t l = 0; l < n; ++l)
        for (int k = 0; k < 3; ++k)
          lattice[3 * ((std::size_t{i} * n + j) * n + l) + k] =
              static_cast<float>(AffineColour(k, double(i) / (n - 1), double(j) / (n - 1), double(l) / (n - 1)));
  return lattice;
}

}  // namespace kestrix::test
