/*
 * Scales each quad's inner sample by a ratio of two weighted sums, one over the site values and
 * one over the quads' brightness. Because both sums use the same matrix row, the result follows
 * the sample's own brightness. Four neighbourhoods are computed at once, one per lane.
 */
#pragma once
// Body of QuadRatioTransform::Apply; included only by the per-instruction-set files.
#include "isa/output/quad_ratio_transform.h"

namespace kestrix {

template <class Lanes>
float* QuadRatioTransform::Apply(float* result, const float* siteValues, const float* quadTL, const float* quadTR,
                                 const float* quadBL, const float* quadBR, const Float4* floor,
                                 const Float4* black, const QuadRatioParams* params) {
  using F = typename Lanes::F32x4;
  const F lowest = F::Load(floor->v);
  const F blackLevel = F::Load(black->v);
  const F w0 = F::Load(params->weights[0].v), w1 = F::Load(params->weights[1].v),
          w2 = F::Load(params->weights[2].v), w3 = F::Load(params->weights[3].v);

  // Samples less black, floored (floor first, so a NaN stays NaN), and each
  // quad's brightness.
  struct Quad {
    F x[4];
    F level;
  };
  auto load = [&](const float* q) {
    Quad r;
    for (int k = 0; k < 4; ++k) r.x[k] = Max(lowest, F::Load(q + 4 * k) - blackLevel);
    r.level = ((r.x[0] * w0 + r.x[1] * w1) + r.x[2] * w2) + r.x[3] * w3;
    return r;
  };
  const Quad tl = load(quadTL), tr = load(quadTR), bl = load(quadBL), br = load(quadBR);
  const F c0 = F::Load(siteValues), c1 = F::Load(siteValues + 4), c2 = F::Load(siteValues + 8),
          c3 = F::Load(siteValues + 12);

  auto row = [&](int r, F inner) {
    const Float4* m = &params->matrix[4 * r];
    const F m0 = F::Load(m[0].v), m1 = F::Load(m[1].v), m2 = F::Load(m[2].v), m3 = F::Load(m[3].v);
    const F n = ((m0 * c0 + m1 * c1) + m2 * c2) + m3 * c3;
    // Levels are taken in site order to pair with c0 to c3. With weights 1, 0, 0, 0, site value
    // 50, level 100 and inner sample 120, the result is 60.
    const F d = ((m0 * bl.level + m1 * br.level) + m2 * tr.level) + m3 * tl.level;
    return (n / d) * inner;
  };
  // The inner sample is the one facing the centre, so the upper-left quad gives its lower-right
  // sample, index 1.
  const F v0 = row(0, tl.x[1]);
  const F v1 = row(1, tr.x[0]);
  const F v2 = row(2, bl.x[2]);
  const F v3 = row(3, br.x[3]);
  // Matrix rows run from the top quads down, but results go out in site order, lower-left first.
  Store(result, v2);
  Store(result + 4, v3);
  Store(result + 8, v1);
  Store(result + 12, v0);
  return result;
}

}  // namespace kestrix
