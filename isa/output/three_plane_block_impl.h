#pragma once
// Body of LoadThreePlaneBlock; included only by the per-instruction-set files.
#include <cstdint>

#include "isa/output/table_b_curves.h"
#include "isa/output/table_b_lane_helpers.h"
#include "isa/output/three_plane_block.h"

namespace kestrix {

template <class Lanes>
float* LoadThreePlaneBlock(float* out, std::uint64_t posFull, std::uint64_t posDiff, const std::uint16_t* plane0,
                           const std::int16_t* planeA, const std::int16_t* planeB, std::uint32_t stride0,
                           std::uint32_t strideDiff, const CurveParams* curve, const Float4* black,
                           const Float4* floor) {
  using F = typename Lanes::F32x4;
  using H = table_b::Helpers<Lanes>;
  const auto c = table_b::Curves<Lanes>::Load(curve, black, floor);

  const std::int64_t fx = static_cast<std::int32_t>(posFull);
  const std::int64_t fy = static_cast<std::int32_t>(posFull >> 32);
  const std::int64_t dx = static_cast<std::int32_t>(posDiff);
  const std::int64_t dy = static_cast<std::int32_t>(posDiff >> 32);

  // Per plane-0 row r = -1..2 the curved values in lane j of columns
  // 2j - 1 (left), 2j (even), 2j + 1 (odd) and 2j + 2 (right), from loads
  // at fx - 1, fx and fx + 2: all inside columns fx - 1 .. fx + 9.
  struct Row {
    F left, even, odd, right;
  } y[4], w[4];
  for (int r = 0; r < 4; ++r) {
    const std::uint16_t* row = plane0 + ((fy + r - 1) * static_cast<std::int64_t>(stride0) + fx);
    F unusedOdd, unusedEven;
    Row v;
    H::LoadSplitU16(row - 1, v.left, unusedEven);
    H::LoadSplitU16(row, v.even, v.odd);
    H::LoadSplitU16(row + 2, v.right, unusedOdd);
    y[r] = {c.Input(v.left), c.Input(v.even), c.Input(v.odd), c.Input(v.right)};
    w[r] = {c.Weight(y[r].left), c.Weight(y[r].even), c.Weight(y[r].odd), c.Weight(y[r].right)};
  }
  const Row& y0 = y[1];
  const Row& y1 = y[2];
  const Row& wm = w[0];  // row fy - 1
  const Row& w0 = w[1];
  const Row& w1 = w[2];
  const Row& w2 = w[3];

  // Curved differences: a[m] lane j = A(m, j), an[m] = A(m, j + 1);
  // bp[m] lane j = B(m - 1, j - 1), b[m] = B(m - 1, j).
  F a[2], an[2], bp[2], b[2];
  for (int m = 0; m < 2; ++m) {
    H::LoadPairI16(planeA + ((dy + m) * static_cast<std::int64_t>(strideDiff) + dx), a[m], an[m]);
    H::LoadPairI16(planeB + ((dy + m - 1) * static_cast<std::int64_t>(strideDiff) + dx - 1), bp[m], b[m]);
    a[m] = c.Difference(a[m]);
    an[m] = c.Difference(an[m]);
    bp[m] = c.Difference(bp[m]);
    b[m] = c.Difference(b[m]);
  }

  F result[12];
  // Group 0: row 1, even columns.
  result[0] = y1.even;
  result[1] = ((a[1] + a[0]) * w1.even) / (w2.even + w0.even);
  result[2] = ((b[1] + bp[1]) * w1.even) / (w1.odd + w1.left);
  // Group 1: row 1, odd columns.
  result[3] = y1.odd;
  result[4] = ((an[1] + (a[1] + (an[0] + a[0]))) * w1.odd) / (w2.right + ((w2.even + w0.even) + w0.right));
  result[5] = b[1];
  // Group 2: row 0, odd columns.
  result[6] = y0.odd;
  result[7] = ((an[0] + a[0]) * w0.odd) / (w0.right + w0.even);
  result[8] = ((b[1] + b[0]) * w0.odd) / (w1.odd + wm.odd);
  // Group 3: row 0, even columns.
  result[9] = y0.even;
  result[10] = a[0];
  result[11] = ((((bp[0] + b[0]) + bp[1]) + b[1]) * w0.even) / (((wm.left + wm.odd) + w1.left) + w1.odd);
  for (int i = 0; i < 12; ++i) Store(out + 4 * i, result[i]);
  return out;
}

}  // namespace kestrix
