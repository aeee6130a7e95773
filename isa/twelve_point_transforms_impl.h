#pragma once
// Bodies of TwelvePointTransforms<Lanes>; included by the per-instruction-set
// instantiation files only. Same organisation as the eight-point transforms:
// four vertical frequencies per vector in the horizontal pass, 4x4 block
// transposition, four output columns per vector in the vertical pass.
#include "isa/transform_steps.h"
#include "isa/twelve_point_transforms.h"

namespace kestrix {

template <class L>
void TwelvePointTransforms<L>::ScaledInverseTransform12x12(std::uint16_t* destination, std::int32_t pitchBytes,
                                                           const std::int16_t* coefficients, const float* h,
                                                           const float* vf) {
  using namespace transform_steps;
  using F = typename L::F32x4;
  F w[12][3];
  {
    F x[3][12];
    KX_UNROLL for (int u = 0; u < 12; ++u) {
      const std::int16_t* row = coefficients + 12 * u;
      F unused;
      LoadAsFloat<L>(row, x[0][u], x[1][u]);
      LoadAsFloat<L>(row + 4, unused, x[2][u]);  // frequencies 8..11, never past the block
    }
    KX_UNROLL for (int g = 0; g < 3; ++g) {
      F y[12];
      KX_UNROLL for (int u = 0; u < 12; ++u) x[g][u] = x[g][u] * F::Splat(h[u]);
      Butterfly12(x[g], y);
      KX_UNROLL for (int n = 0; n < 12; ++n) w[n][g] = y[n];
    }
  }
  TransposeBlocks(w);
  F rows[3][12];
  KX_UNROLL for (int part = 0; part < 3; ++part) {
    F z[12];
    KX_UNROLL for (int v = 0; v < 12; ++v) z[v] = F::Splat(vf[v]) * w[4 * part + (v & 3)][v >> 2];
    Butterfly12(z, rows[part]);
  }
  std::int16_t* out = reinterpret_cast<std::int16_t*>(destination);
  KX_UNROLL for (int r = 0; r < 12; ++r) {
    std::int16_t* row = RowAtBytePitch(out, pitchBytes, r);
    Store(row, ToSample12<L>(rows[0][r], rows[1][r]));
    StoreLow4(row + 8, ToSample12<L>(rows[2][r], rows[2][r]));
  }
}

template <class L>
void TwelvePointTransforms<L>::ScaledInverseTransform12x6(std::int16_t* destination, std::int32_t pitchBytes,
                                                          const std::int16_t* coefficients, const float* h,
                                                          const float* vf) {
  using namespace transform_steps;
  using F = typename L::F32x4;
  using I16 = typename L::I16x8;
  // Group 0 holds vertical frequencies 0..3, group 1 frequencies 4 and 5 in
  // lanes 0 and 1 (lanes 2 and 3 carry values that are never used).
  F w[12][2];
  {
    F x[2][12];
    KX_UNROLL for (int u = 0; u < 12; ++u) {
      // The last row is loaded from two elements earlier and shifted into
      // place, so no load reaches past the 72-element block.
      const I16 values = u < 11 ? I16::Load(coefficients + 6 * u)
                                : ShiftBytesRight<4>(I16::Load(coefficients + 6 * u - 2));
      x[0][u] = ConvertToFloat(ExtendLowToInt32(values));
      x[1][u] = ConvertToFloat(ExtendHighToInt32(values));
    }
    KX_UNROLL for (int g = 0; g < 2; ++g) {
      F y[12];
      KX_UNROLL for (int u = 0; u < 12; ++u) x[g][u] = x[g][u] * F::Splat(h[u]);
      Butterfly12(x[g], y);
      KX_UNROLL for (int n = 0; n < 12; ++n) w[n][g] = y[n];
    }
  }
  TransposeBlocks(w);
  F rows[3][6];
  KX_UNROLL for (int part = 0; part < 3; ++part) {
    F z[6];
    KX_UNROLL for (int v = 0; v < 6; ++v) z[v] = F::Splat(vf[v]) * w[4 * part + (v & 3)][v >> 2];
    Butterfly6(z, rows[part]);
  }
  KX_UNROLL for (int r = 0; r < 6; ++r) {
    std::int16_t* row = RowAtBytePitch(destination, pitchBytes, r);
    Store(row, ToDifference12<L>(rows[0][r], rows[1][r]));
    StoreLow4(row + 8, ToDifference12<L>(rows[2][r], rows[2][r]));
  }
}

}  // namespace kestrix
