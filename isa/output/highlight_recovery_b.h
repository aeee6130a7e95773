#pragma once
// Interim highlight recovery for the table-B pixel stages, until the colour
// output stage's own HighlightRecovery::Apply lands; same parameter block
// and arithmetic. Include only after the lane set.
#include <algorithm>
#include <cstdint>

#include "isa/build_namespace.h"

namespace kestrix {

struct alignas(16) HighlightRecoveryParams {
  float rampScale[4];
  float rampOffset[4];
  std::int32_t referenceChannel;
  struct alignas(16) Rule {
    std::int16_t target;
    std::int16_t source;
    alignas(16) float referenceWeight[4];
    float sourceWeight[4];
  } rules[2];
};

struct HighlightRecovery {
  // result, input: 3 vectors each; whiteBalance: gains, then offsets.
  template <class Lanes>
  KX_KERNEL_INLINE static float* Apply(float* result, const float* input, const HighlightRecoveryParams* params,
                                       const float* whiteBalance) {
    using F = typename Lanes::F32x4;
    const F one = F::Splat(1.0f), zero = F::Zero(), half = F::Splat(0.5f);
    const F scale = F::Load(params->rampScale), offset = F::Load(params->rampOffset);
    F c[3] = {F::Load(input), F::Load(input + 4), F::Load(input + 8)};
    auto channel = [](std::int32_t index) { return static_cast<int>(std::min<std::uint32_t>(index, 2)); };
    const F reference = c[channel(params->referenceChannel)];
    for (const HighlightRecoveryParams::Rule& rule : params->rules) {
      const int t = channel(rule.target), s = channel(rule.source);
      const F h = Max(Min(c[s] * scale + offset, one), zero);
      const F w = half - h * half;
      const F estimate = ((one - w) * F::Load(rule.referenceWeight)) * reference + (w * F::Load(rule.sourceWeight)) * c[s];
      const F u = Max(Min(c[t] * scale + offset, one), zero);
      c[t] = Blend(c[t], (one - u) * c[t] + estimate * u, CompareLess(c[t], estimate));
    }
    for (int k = 0; k < 3; ++k)
      Store(result + 4 * k, c[k] * F::Load(whiteBalance + 4 * k) + F::Load(whiteBalance + 12 + 4 * k));
    return result;
  }
};

}  // namespace kestrix
