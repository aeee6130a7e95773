/*
 * Converts luma and two colour differences to RGB, applies white balance and a colour matrix, and
 * can finish by compressing strong saturation. One lane-generic body does the arithmetic; the two
 * entry points load, call it and store, for four or eight pixels. The optional steps are picked by
 * kOptions at compile time, so the parameter blocks of an unselected step are not dereferenced,
 * while white balance and the main matrix are needed in every variant.
 */
#pragma once
// Body of the PixelStageB variants; included only by the per-instruction-set files.
#include "isa/output/colour_stages_impl.h"
#include "isa/output/pixel_stage_b.h"

namespace kestrix {
namespace output_detail {

// The colour stage on a lane view V of either width: rgb from Y, Ca, Cb.
template <class V, std::uint32_t kOptions>
KX_OUTPUT_INLINE void PixelStageBLanes(F32<V> (&v)[3], F32<V> y, F32<V> ca, F32<V> cb,
                                       const ChromaBlendParams* chromaBlend, const SatCompParams* satComp,
                                       const WhiteBalanceParams* whiteBalance,
                                       const HighlightRecoveryParams* highlightRecovery, const Float4* pivot,
                                       const MatrixParams* matrix, const MatrixParams* satCompMatrix) {
  using F = F32<V>;
  auto load = [](const Float4& value) { return LoadSplat<V>(value); };
  const F one = F::Splat(1.0f), zero = F::Zero();

  if constexpr ((kOptions & pixel_stage_b::kChromaBlend) != 0) {
    const ChromaBlendParams& b = *chromaBlend;
    const F d = y - load(b.blackLevel);
    F t = Max(Min((d - load(b.rampStart)) * load(b.rampSlope), one), zero);
    t = Max(Min(load(b.weightScale) * t + load(b.weightOffset), one), zero);
    // The target difference grows with luma above black; weight 0 keeps ca and weight 1 moves it
    // to targetA * d.
    ca = ca + t * (load(b.targetA) * d - ca);
    cb = cb + t * (load(b.targetB) * d - cb);
  }

  const F minusTwoThirds = F::Splat(-0.6666667f), fourThirds = F::Splat(1.3333334f);
  const F full = F::Splat(65535.0f);
  // Y is the mean of the three channels: Y 300, Ca 30, Cb 60 gives t 280 and r = 360, 240, 300.
  const F t = y + minusTwoThirds * ca;
  F r[3] = {t + fourThirds * cb, t + minusTwoThirds * cb, (y + fourThirds * ca) + minusTwoThirds * cb};
  KX_UNROLL for (int k = 0; k < 3; ++k) r[k] = Max(Min(r[k], full), zero);

  if constexpr ((kOptions & pixel_stage_b::kHighlightRecovery) != 0) {
    ApplyHighlightRecovery<V>(r, *highlightRecovery, *whiteBalance);
  } else {
    // Only the top is limited here, so a negative offset can hand the matrix values below 0.
    KX_UNROLL for (int k = 0; k < 3; ++k) r[k] = Min(load(whiteBalance->gain[k]) * r[k] + load(whiteBalance->offset[k]), full);
  }

  const F d0 = r[0] - r[2], d1 = r[1] - r[2];
  // Two coefficients a row are enough because each row implicitly sums to 1; equal channels make
  // d0 and d1 zero and pass unchanged.
  KX_UNROLL for (int k = 0; k < 3; ++k) v[k] = (load(matrix->m[2 * k]) * d0 + load(matrix->m[2 * k + 1]) * d1) + r[2];

  if constexpr ((kOptions & pixel_stage_b::kSatComp) != 0) {
    const SatCompParams& s = *satComp;
    const F p = load(*pivot);
    const F e0 = v[0] - p, e1 = v[1] - p, e2 = v[2] - p;
    // The lower limit keeps the divisor of q above zero for pixels at or under the pivot.
    const F sum = Max((e0 + e1) + e2, F::Splat(0.0001f));
    const F hi = Max(e0, Max(e1, e2));
    const F lo = Min(e0, Min(e1, e2));
    // Equal excesses give 0 and a single non-zero one gives 1; (4, 2, 2) has sum 8, hi 4, lo 2 and
    // gives 0.25.
    const F q = (((sum + hi) - F::Splat(4.0f) * lo) / sum) * F::Splat(0.5f);
    const F remapped = Blend(q / q, (load(s.remapSlope) * q + load(s.remapOffset)) / q, CompareLess(load(s.threshold), q));
    // Lanes with q at or below 0 take 1, which discards what the divisions by q produced for a
    // zero q.
    const F g = Blend(one, remapped, CompareLess(zero, q));
    const F w = Max(Min(load(s.weightScale) * sum + load(s.weightOffset), one), zero);
    const F f = (g - one) * w + one;
    // This equals strength * w * (1 - g): g 0.75 with w and strength 1 moves each channel a
    // quarter of the way to the second matrix's result.
    const F k = load(s.strength) * (one - f);
    KX_UNROLL for (int c = 0; c < 3; ++c) {
      const F u = (load(satCompMatrix->m[2 * c]) * d0 + load(satCompMatrix->m[2 * c + 1]) * d1) + r[2];
      v[c] = v[c] + k * (u - v[c]);
    }
  }
}

}  // namespace output_detail

template <class Lanes, std::uint32_t kOptions>
Rgb4* PixelStageB(Rgb4* out, const Rgb4* in, const ChromaBlendParams* chromaBlend, const SatCompParams* satComp,
                  const WhiteBalanceParams* whiteBalance, const HighlightRecoveryParams* highlightRecovery,
                  const Float4* pivot, const MatrixParams* matrix, const MatrixParams* satCompMatrix) {
  using F = typename Lanes::F32x4;
  F v[3];
  output_detail::PixelStageBLanes<Lanes, kOptions>(v, F::Load(in->c[0].v), F::Load(in->c[1].v), F::Load(in->c[2].v),
                                                   chromaBlend, satComp, whiteBalance, highlightRecovery, pivot,
                                                   matrix, satCompMatrix);
  KX_UNROLL for (int k = 0; k < 3; ++k) Store(out->c[k].v, v[k]);
  return out;
}

// Handles two consecutive blocks; both are read before either is written, so out may equal in.
template <class Lanes, std::uint32_t kOptions>
Rgb4* PixelStageB8(Rgb4* out, const Rgb4* in, const ChromaBlendParams* chromaBlend, const SatCompParams* satComp,
                   const WhiteBalanceParams* whiteBalance, const HighlightRecoveryParams* highlightRecovery,
                   const Float4* pivot, const MatrixParams* matrix, const MatrixParams* satCompMatrix) {
  using F4 = typename Lanes::F32x4;
  using F = typename Lanes::F32x8;
  F c[3];
  KX_UNROLL for (int k = 0; k < 3; ++k) c[k] = Combine(F4::Load(in[0].c[k].v), F4::Load(in[1].c[k].v));
  F v[3];
  output_detail::PixelStageBLanes<output_detail::Eight<Lanes>, kOptions>(
      v, c[0], c[1], c[2], chromaBlend, satComp, whiteBalance, highlightRecovery, pivot, matrix, satCompMatrix);
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    Store(out[0].c[k].v, LowHalf(v[k]));
    Store(out[1].c[k].v, HighHalf(v[k]));
  }
  return out;
}

}  // namespace kestrix
