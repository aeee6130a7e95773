#pragma once
// Body of the PixelStageB variants; included only by the per-instruction-set files.
#include "isa/output/highlight_recovery_b.h"
#include "isa/output/pixel_stage_b.h"

namespace kestrix {

template <class Lanes, std::uint32_t kOptions>
float* PixelStageB(float* out, const float* in, const float* chromaBlend, const float* satComp,
                   const float* whiteBalance, const HighlightRecoveryParams* highlightRecovery, const float* pivot,
                   const float* matrix, const float* satCompMatrix) {
  using F = typename Lanes::F32x4;
  const F one = F::Splat(1.0f), zero = F::Zero();
  F y = F::Load(in), ca = F::Load(in + 4), cb = F::Load(in + 8);

  if constexpr ((kOptions & pixel_stage_b::kChromaBlend) != 0) {
    F b[7];
    for (int i = 0; i < 7; ++i) b[i] = F::Load(chromaBlend + 4 * i);
    const F d = y - b[0];
    F t = Max(Min((d - b[1]) * b[2], one), zero);
    t = Max(Min(b[4] * t + b[3], one), zero);
    ca = ca + t * (b[5] * d - ca);
    cb = cb + t * (b[6] * d - cb);
  }

  const F minusTwoThirds = F::Splat(-0.6666667f), fourThirds = F::Splat(1.3333334f);
  const F full = F::Splat(65535.0f);
  const F t = y + minusTwoThirds * ca;
  F rgb[3] = {t + fourThirds * cb, t + minusTwoThirds * cb, (y + fourThirds * ca) + minusTwoThirds * cb};
  for (F& c : rgb) c = Max(Min(c, full), zero);

  F r[3];
  if constexpr ((kOptions & pixel_stage_b::kHighlightRecovery) != 0) {
    float clamped[12], balanced[12];
    for (int k = 0; k < 3; ++k) Store(clamped + 4 * k, rgb[k]);
    HighlightRecovery::Apply<Lanes>(balanced, clamped, highlightRecovery, whiteBalance);
    for (int k = 0; k < 3; ++k) r[k] = F::Load(balanced + 4 * k);
  } else {
    for (int k = 0; k < 3; ++k)
      r[k] = Min(F::Load(whiteBalance + 4 * k) * rgb[k] + F::Load(whiteBalance + 12 + 4 * k), full);
  }

  const F d0 = r[0] - r[2], d1 = r[1] - r[2];
  F v[3];
  for (int k = 0; k < 3; ++k)
    v[k] = (F::Load(matrix + 8 * k) * d0 + F::Load(matrix + 8 * k + 4) * d1) + r[2];

  if constexpr ((kOptions & pixel_stage_b::kSatComp) != 0) {
    F s[6];
    for (int i = 0; i < 6; ++i) s[i] = F::Load(satComp + 4 * i);
    const F p = F::Load(pivot);
    const F e0 = v[0] - p, e1 = v[1] - p, e2 = v[2] - p;
    const F sum = Max((e0 + e1) + e2, F::Splat(0.0001f));
    const F hi = Max(e0, Max(e1, e2));
    const F lo = Min(e0, Min(e1, e2));
    const F q = (((sum + hi) - F::Splat(4.0f) * lo) / sum) * F::Splat(0.5f);
    const F remapped = Blend(q / q, (s[2] * q + s[3]) / q, CompareLess(s[5], q));
    const F g = Blend(one, remapped, CompareLess(zero, q));
    const F w = Max(Min(s[0] * sum + s[1], one), zero);
    const F f = (g - one) * w + one;
    const F k = s[4] * (one - f);
    for (int c = 0; c < 3; ++c) {
      const F u = (F::Load(satCompMatrix + 8 * c) * d0 + F::Load(satCompMatrix + 8 * c + 4) * d1) + r[2];
      v[c] = v[c] + k * (u - v[c]);
    }
  }

  for (int k = 0; k < 3; ++k) Store(out + 4 * k, v[k]);
  return out;
}

}  // namespace kestrix
