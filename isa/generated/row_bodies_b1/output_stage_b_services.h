#pragma once
// What the table-B bodies call after their pixel stage, by format column:
// the direct writers, the 1D samplers, the bit-1 step, the tetrahedral
// sampler and the stores of the LUT path. Include only after the lane set.
//
// Every float-to-integer step that yields an index or a code clamps in float
// first (lower bound first, so NaN takes it), then converts: huge values and
// +inf get the top entry or full scale instead of the conversion's
// 0x80000000.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "isa/output/table_b_lane_helpers.h"

namespace kestrix::table_b {

// Format columns.
inline constexpr int kRGBAU8 = 0, kBGRAU8 = 1, kRGBU16 = 2, kRGBAU16 = 3, kBGRAU16 = 4, kRGBU16Planar = 5,
                     kRGBF32 = 6, kRGBF32Planar = 7, kBGRAF32 = 8;

constexpr bool IsEightBit(int column) { return column <= kBGRAU8; }
constexpr bool IsFloatColumn(int column) { return column >= kRGBF32; }
constexpr bool IsPlanar(int column) { return column == kRGBU16Planar || column == kRGBF32Planar; }
constexpr bool HasAlpha(int column) {
  return column == kRGBAU8 || column == kBGRAU8 || column == kRGBAU16 || column == kBGRAU16 || column == kBGRAF32;
}
constexpr bool IsBgr(int column) { return column == kBGRAU8 || column == kBGRAU16 || column == kBGRAF32; }

template <class Lanes>
struct Services {
  using F = typename Lanes::F32x4;
  using I32 = typename Lanes::I32x4;

  // Eight pixels of one row: value[c][p] for channel c and pixel p.
  template <class T>
  struct Row8 {
    T value[3][8];
  };

  // Stores eight pixels of the column's element type in its layout.
  template <int kColumn, class T>
  KX_TABLE_B_INLINE static void StoreRow(std::uint8_t* out, std::size_t planeStride, const Row8<T>& row) {
    if constexpr (IsPlanar(kColumn)) {
      for (std::size_t c = 0; c < 3; ++c)
        std::memcpy(out + c * planeStride * sizeof(T), row.value[c], 8 * sizeof(T));
    } else {
      constexpr int kChannels = HasAlpha(kColumn) ? 4 : 3;
      T pixels[8 * kChannels];
      T alpha;
      if constexpr (IsFloatColumn(kColumn))
        alpha = T(1.0f);
      else
        alpha = IsEightBit(kColumn) ? T(255) : T(65535);
      for (int p = 0; p < 8; ++p) {
        for (int c = 0; c < 3; ++c) pixels[p * kChannels + c] = row.value[IsBgr(kColumn) ? 2 - c : c][p];
        if constexpr (kChannels == 4) pixels[p * kChannels + 3] = alpha;
      }
      std::memcpy(out, pixels, sizeof pixels);
    }
  }

  KX_TABLE_B_INLINE static void ToInts(std::int32_t* out, I32 v) { Store(out, v); }

  // Direct output of one row through the output table. first and second
  // hold pixels 0-3 and 4-7, three channel vectors each.
  template <int kColumn>
  static void WriteDirect(std::uint8_t* out, std::size_t planeStride, F scale, const void* table,
                                           const F* first, const F* second) {
    if constexpr (IsFloatColumn(kColumn)) {
      const float* t = static_cast<const float*>(table);
      Row8<float> row;
      for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 2; ++h) {
          F v = Min(Max(scale * (h == 0 ? first : second)[c], F::Zero()), F::Splat(32766.0f));
          const I32 i = ConvertTruncate(v);
          const F f = v - ConvertToFloat(i);
          alignas(16) std::int32_t index[4];
          ToInts(index, i);
          const F lower = F::Set(t[index[0]], t[index[1]], t[index[2]], t[index[3]]);
          const F upper = F::Set(t[index[0] + 1], t[index[1] + 1], t[index[2] + 1], t[index[3] + 1]);
          Store(row.value[c] + 4 * h, (upper - lower) * f + lower);
        }
      StoreRow<kColumn>(out, planeStride, row);
    } else {
      using T = std::conditional_t<IsEightBit(kColumn), std::uint8_t, std::uint16_t>;
      const T* t = static_cast<const T*>(table);
      const F doubled = scale + scale;
      Row8<T> row;
      for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 2; ++h) {
          const F v = Min(Max(doubled * (h == 0 ? first : second)[c], F::Zero()), F::Splat(65535.0f));
          alignas(16) std::int32_t index[4];
          ToInts(index, ShiftRightLogical<1>(ConvertTruncate(v)));
          for (int j = 0; j < 4; ++j) row.value[c][4 * h + j] = t[index[j]];
        }
      StoreRow<kColumn>(out, planeStride, row);
    }
  }

  // Store of one row of normalised values (1.0 = full scale): integer
  // formats round to nearest-even and saturate, float formats keep the bits.
  template <int kColumn>
  static void WriteNormalized(std::uint8_t* out, std::size_t planeStride, const F* first,
                                               const F* second) {
    if constexpr (IsFloatColumn(kColumn)) {
      Row8<float> row;
      for (int c = 0; c < 3; ++c) {
        Store(row.value[c], first[c]);
        Store(row.value[c] + 4, second[c]);
      }
      StoreRow<kColumn>(out, planeStride, row);
    } else {
      using T = std::conditional_t<IsEightBit(kColumn), std::uint8_t, std::uint16_t>;
      const F top = F::Splat(IsEightBit(kColumn) ? 255.0f : 65535.0f);
      Row8<T> row;
      for (int c = 0; c < 3; ++c)
        for (int h = 0; h < 2; ++h) {
          const F v = Min(Max(top * (h == 0 ? first : second)[c], F::Zero()), top);
          alignas(16) std::int32_t code[4];
          ToInts(code, ConvertRoundEven(v));
          for (int j = 0; j < 4; ++j) row.value[c][4 * h + j] = static_cast<T>(code[j]);
        }
      StoreRow<kColumn>(out, planeStride, row);
    }
  }

  // The 1D lookup of the LUT path: nearest entry for the 8-bit formats,
  // linear between neighbours for the others. Inputs already scaled.
  template <int kColumn>
  static void Sample1D(F* out, const F* in, const float* table) {
    for (int c = 0; c < 3; ++c) {
      alignas(16) std::int32_t index[4];
      if constexpr (IsEightBit(kColumn)) {
        const F v = Min(Max(in[c] * F::Splat(1.0f), F::Zero()), F::Splat(32767.0f));
        ToInts(index, ConvertRoundEven(v));
        out[c] = F::Set(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
      } else {
        const F v = Min(Max(F::Splat(1.0f) * in[c], F::Zero()), F::Splat(32766.0f));
        const I32 i = ConvertTruncate(v);
        const F f = v - ConvertToFloat(i);
        ToInts(index, i);
        const F lower = F::Set(table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
        const F upper = F::Set(table[index[0] + 1], table[index[1] + 1], table[index[2] + 1], table[index[3] + 1]);
        out[c] = (upper - lower) * f + lower;
      }
    }
  }

  // Tone-curve saturation about the channels' mean, then the range
  // expansion 16/256 -> 0, 235/256 -> 1.
  KX_TABLE_B_INLINE static void BitOneStep(F* c, F k) {
    const F d01 = c[1] - c[0], d12 = c[2] - c[1], d20 = c[0] - c[2];
    const F d[3] = {d01 - d20, d12 - d01, d20 - d12};
    const F gain = F::Splat(1.1689497f), offset = F::Splat(-0.073059358f);
    for (int i = 0; i < 3; ++i) c[i] = (d[i] * k + c[i]) * gain + offset;
  }

  // Tetrahedral interpolation in an n x n x n lattice of RGB points. Every
  // vertex coordinate is limited to n - 1, so a one-point lattice gives its
  // only entry and nothing past the lattice is read.
  static void SampleLattice(F* out, const F* in, const float* lattice, std::uint32_t n, F maxIndex) {
    F frac[3];
    alignas(16) std::int32_t base[3][4];
    for (int c = 0; c < 3; ++c) {
      const F x = Max(Min(in[c], F::Splat(0.9999f)), F::Zero());
      const F p = maxIndex * x;
      const I32 i = ConvertTruncate(p);
      frac[c] = p - RoundTowardZero(p);
      ToInts(base[c], i);
    }
    alignas(16) float fr[3][4], result[3][4];
    for (int c = 0; c < 3; ++c) Store(fr[c], frac[c]);
    const std::int64_t last = n > 0 ? static_cast<std::int64_t>(n) - 1 : 0;
    auto limit = [last](std::int64_t v) { return v < 0 ? 0 : (v > last ? last : v); };
    for (int j = 0; j < 4; ++j) {
      const float r = fr[0][j], g = fr[1][j], b = fr[2][j];
      // Order of the unit steps (0 = R, 1 = G, 2 = B) and the four weights.
      int s0, s1, s2;
      float w0, w1, w2, w3;
      if (g >= b && b >= r) { s0 = 1; s1 = 2; s2 = 0; w0 = 1.0f - g; w1 = g - b; w2 = b - r; w3 = r; }
      else if (b > r && r > g) { s0 = 2; s1 = 0; s2 = 1; w0 = 1.0f - b; w1 = b - r; w2 = r - g; w3 = g; }
      else if (b > g && g >= r) { s0 = 2; s1 = 1; s2 = 0; w0 = 1.0f - b; w1 = b - g; w2 = g - r; w3 = r; }
      else if (r >= g && g > b) { s0 = 0; s1 = 1; s2 = 2; w0 = 1.0f - r; w1 = r - g; w2 = g - b; w3 = b; }
      else if (g > r && r >= b) { s0 = 1; s1 = 0; s2 = 2; w0 = 1.0f - g; w1 = g - r; w2 = r - b; w3 = b; }
      else { s0 = 0; s1 = 2; s2 = 1; w0 = 1.0f - r; w1 = r - b; w2 = b - g; w3 = g; }
      std::int64_t v[3] = {base[0][j], base[1][j], base[2][j]};
      auto point = [&](void) {
        const std::size_t index = static_cast<std::size_t>(
            (limit(v[0]) * static_cast<std::int64_t>(n) + limit(v[1])) * static_cast<std::int64_t>(n) + limit(v[2]));
        return lattice + 3 * index;
      };
      const float* p0 = point();
      ++v[s0];
      const float* p1 = point();
      ++v[s1];
      const float* p2 = point();
      ++v[s2];
      const float* p3 = point();
      // A vertex of weight 0 adds nothing, also when it holds an infinity.
      auto term = [](float w, float value) { return w == 0.0f ? 0.0f : w * value; };
      for (int c = 0; c < 3; ++c)
        result[c][j] = (((term(w0, p0[c]) + 0.0f) + term(w1, p1[c])) + term(w2, p2[c])) + term(w3, p3[c]);
    }
    for (int c = 0; c < 3; ++c) out[c] = F::Load(result[c]);
  }
};

}  // namespace kestrix::table_b
