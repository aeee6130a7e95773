#pragma once
// The two per-sample curves of the table-B input stages and the guide
// weight, on four lanes. Include only after the lane set.
#include "isa/output/output_params.h"
#include "isa/output/table_b_lane_helpers.h"

namespace kestrix::table_b {

template <class Lanes>
struct Curves {
  using F = typename Lanes::F32x4;
  F p[7];
  F black;
  F floor;

  KX_TABLE_B_INLINE static Curves Load(const CurveParams* curve, const Float4* blackLevel, const Float4* levelFloor) {
    Curves c;
    const Float4* coefficients = &curve->linearScale;
    for (int i = 0; i < 7; ++i) c.p[i] = F::Load(coefficients[i].v);
    c.black = F::Load(blackLevel->v);
    c.floor = F::Load(levelFloor->v);
    return c;
  }

  // Input curve of a plane-0 value: (v p2 + p3) v + p4 from the knee p5 on,
  // v p0 + p1 below it.
  KX_TABLE_B_INLINE F Input(F v) const {
    const F upper = (v * p[2] + p[3]) * v + p[4];
    const F lower = v * p[0] + p[1];
    const F quadratic = CompareLessEqual(p[5], v);
    return Blend(lower, upper, quadratic);
  }

  // Difference curve: a = |4s| + p5, (((a p3 + p4) + (a a) p2) - p6) x +-0.5.
  KX_TABLE_B_INLINE F Difference(F s) const {
    const F four = s * F::Splat(4.0f);
    const F a = Max(four, F::Zero() - four) + p[5];
    const F q = ((a * p[3] + p[4]) + (a * a) * p[2]) - p[6];
    const F sign = Blend(F::Splat(0.5f), F::Splat(-0.5f), CompareLess(s, F::Zero()));
    return q * sign;
  }

  // Guide weight of a curved plane-0 value: max(c - black, floor), the floor
  // as given (a NaN floor gives NaN).
  KX_TABLE_B_INLINE F Weight(F curved) const { return Max(curved - black, floor); }
};

}  // namespace kestrix::table_b
