#include "tests/support/colour_stage_model.h"

#include <algorithm>

namespace kestrix::test {
namespace {

double Clamp01(double x) { return std::min(std::max(x, 0.0), 1.0); }

}  // namespace

void ModelHighlightRecovery(const FrameProcessingConstants& r, double (&c)[3]) {
  const double reference = c[r.hrReferenceChannel];
  const int targets[2] = {r.hrRule1Target, r.hrRule2Target}, sources[2] = {r.hrRule1Source, r.hrRule2Source};
  const double toReference[2] = {r.hrRule1ToReference, r.hrRule2ToReference};
  const double toSource[2] = {r.hrRule1ToSource, r.hrRule2ToSource};
  for (int i = 0; i < 2; ++i) {
    const double h = Clamp01(c[sources[i]] * r.hrRampScale + r.hrRampOffset);
    const double w = 0.5 - 0.5 * h;
    const double estimate = (1 - w) * toReference[i] * reference + w * toSource[i] * c[sources[i]];
    const double u = Clamp01(c[targets[i]] * r.hrRampScale + r.hrRampOffset);
    if (c[targets[i]] < estimate) c[targets[i]] = (1 - u) * c[targets[i]] + estimate * u;
  }
  for (int k = 0; k < 3; ++k) c[k] = c[k] * r.whiteBalanceGains[k] + r.whiteBalanceOffsets[k];
}

void ModelSatComp(const FrameProcessingConstants& r, const double (&u)[3], double (&v)[3]) {
  const double e[3] = {v[0] - r.outputBlackLevel, v[1] - r.outputBlackLevel, v[2] - r.outputBlackLevel};
  const double total = std::max(e[0] + e[1] + e[2], 0.0001);
  const double sat = ((std::max({e[0], e[1], e[2]}) + total) - 4 * std::min({e[0], e[1], e[2]})) / total * 0.5;
  const double remapped = sat > r.satCompThreshold ? sat * r.satCompSlope + r.satCompKnee : sat;
  const double ratio = sat > 0 ? remapped / sat : 1.0;
  const double weight = Clamp01(total * r.satCompScale + r.satCompBias);
  const double mix = (1 - ((ratio - 1) * weight + 1)) * r.satCompInvLimit;
  for (int k = 0; k < 3; ++k) v[k] = (u[k] - v[k]) * mix + v[k];
}

}  // namespace kestrix::test
