#pragma once
// Bodies of the eight-pixel writers and the format stores they end in.
// Included only by the per-instruction-set files.
//
// Stores assemble each format's interleaved or planar samples in registers
// and write whole 16-byte blocks, unaligned; nothing outside the eight pixels
// is touched.
#include <array>
#include <cstddef>
#include <cstdint>

#include "isa/output/colour_stages_impl.h"
#include "isa/output/output_inline.h"
#include "isa/output/pixel_writers.h"

namespace kestrix {
namespace output_detail {

template <class L>
using I16 = typename L::I16x8;
template <class L>
using I8 = typename L::I8x16;

template <class L, class V>
KX_OUTPUT_INLINE void StoreBytes(std::uint8_t* out, const V& value) {
  Store(reinterpret_cast<std::int8_t*>(out), BitCast<I8<L>>(value));
}

// pshufb controls that spread eight 16-bit samples of one channel over the
// three 16-byte blocks of R, G, B, R, G, B, ... (24 samples).
struct Interleave3Controls {
  std::int8_t control[3][3][16];  // [block][channel][byte]
};
constexpr Interleave3Controls MakeInterleave3Controls() {
  Interleave3Controls c{};
  for (int block = 0; block < 3; ++block)
    for (int channel = 0; channel < 3; ++channel)
      for (int word = 0; word < 8; ++word) {
        const int sample = 8 * block + word;
        const bool mine = sample % 3 == channel;
        c.control[block][channel][2 * word] = mine ? static_cast<std::int8_t>(2 * (sample / 3)) : -128;
        c.control[block][channel][2 * word + 1] = mine ? static_cast<std::int8_t>(2 * (sample / 3) + 1) : -128;
      }
  return c;
}
inline constexpr Interleave3Controls kInterleave3 = MakeInterleave3Controls();

// Integer formats: codes (0..255 or 0..65535) of channels 0..2, pixels 0-3
// in low, 4-7 in high.
template <class L, int Column>
KX_OUTPUT_INLINE void StoreCodes8(std::uint8_t* out, std::uint32_t planeStride, const I32<L> (&low)[3],
                                  const I32<L> (&high)[3]) {
  static_assert(!IsFloatColumn(Column));
  using I = I32<L>;
  constexpr int kFirst = IsBgrColumn(Column) ? 2 : 0;
  constexpr int kLast = 2 - kFirst;
  const I32<L>* halves[2] = {low, high};
  if constexpr (IsEightBitColumn(Column)) {
    KX_UNROLL for (int h = 0; h < 2; ++h) {
      const I* c = halves[h];
      const I pixels = Or(Or(c[kFirst], ShiftLeft<8>(c[1])),
                          Or(ShiftLeft<16>(c[kLast]), I::Splat(static_cast<std::int32_t>(0xFF000000u))));
      StoreBytes<L>(out + 16 * h, pixels);
    }
  } else if constexpr (Column == kColumnRGBAU16 || Column == kColumnBGRAU16) {
    KX_UNROLL for (int h = 0; h < 2; ++h) {
      const I* c = halves[h];
      const I front = Or(c[kFirst], ShiftLeft<16>(c[1]));
      const I back = Or(c[kLast], I::Splat(static_cast<std::int32_t>(0xFFFF0000u)));
      StoreBytes<L>(out + 32 * h, InterleaveLow(front, back));
      StoreBytes<L>(out + 32 * h + 16, InterleaveHigh(front, back));
    }
  } else if constexpr (Column == kColumnRGBU16) {
    I16<L> channel[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) channel[k] = PackSaturateUint16(low[k], high[k]);
    KX_UNROLL for (int block = 0; block < 3; ++block) {
      I8<L> bytes = I8<L>::Zero();
      KX_UNROLL for (int k = 0; k < 3; ++k) {
        bytes = Or(bytes, Shuffle(BitCast<I8<L>>(channel[k]), I8<L>::Load(kInterleave3.control[block][k])));
      }
      StoreBytes<L>(out + 16 * block, bytes);
    }
  } else {
    static_assert(Column == kColumnRGBU16Planar);
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      StoreBytes<L>(out + 2 * (static_cast<std::size_t>(k) * planeStride), PackSaturateUint16(low[k], high[k]));
    }
  }
}

// Float formats: the values as they are.
template <class L, int Column>
KX_OUTPUT_INLINE void StoreFloats8(std::uint8_t* out, std::uint32_t planeStride, const F32<L> (&low)[3],
                                   const F32<L> (&high)[3]) {
  static_assert(IsFloatColumn(Column));
  using F = F32<L>;
  const F32<L>* halves[2] = {low, high};
  if constexpr (Column == kColumnRGBF32Planar) {
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      std::uint8_t* plane = out + 4 * (static_cast<std::size_t>(k) * planeStride);
      StoreBytes<L>(plane, low[k]);
      StoreBytes<L>(plane + 16, high[k]);
    }
  } else if constexpr (Column == kColumnBGRAF32) {
    KX_UNROLL for (int h = 0; h < 2; ++h) {
      F p0 = halves[h][2], p1 = halves[h][1], p2 = halves[h][0], p3 = F::Splat(1.0f);
      Transpose4(p0, p1, p2, p3);
      StoreBytes<L>(out + 64 * h, p0);
      StoreBytes<L>(out + 64 * h + 16, p1);
      StoreBytes<L>(out + 64 * h + 32, p2);
      StoreBytes<L>(out + 64 * h + 48, p3);
    }
  } else {
    static_assert(Column == kColumnRGBF32);
    KX_UNROLL for (int h = 0; h < 2; ++h) {
      F p0 = halves[h][0], p1 = halves[h][1], p2 = halves[h][2], p3 = F::Zero();
      Transpose4(p0, p1, p2, p3);  // pixel i: R, G, B, 0
      const I8<L> q0 = BitCast<I8<L>>(p0), q1 = BitCast<I8<L>>(p1), q2 = BitCast<I8<L>>(p2), q3 = BitCast<I8<L>>(p3);
      StoreBytes<L>(out + 48 * h, Or(q0, ShiftBytesLeft<12>(q1)));
      StoreBytes<L>(out + 48 * h + 16, Or(ShiftBytesRight<4>(q1), ShiftBytesLeft<8>(q2)));
      StoreBytes<L>(out + 48 * h + 32, Or(ShiftBytesRight<8>(q2), ShiftBytesLeft<4>(q3)));
    }
  }
}

// Normalised values to codes: round-to-even(x * full scale), clamped in
// float first (NaN to 0, huge values and +inf to full scale).
template <class L, int Column>
KX_OUTPUT_INLINE I32<L> NormalisedCode(F32<L> x) {
  constexpr float kFullScale = IsEightBitColumn(Column) ? 255.0f : 65535.0f;
  const F32<L> scaled = x * F32<L>::Splat(kFullScale);
  return ConvertRoundEven(Min(Max(scaled, F32<L>::Zero()), F32<L>::Splat(kFullScale)));
}

template <class L, int Column>
KX_OUTPUT_INLINE void StoreNormalized8(std::uint8_t* out, std::uint32_t planeStride, const F32<L> (&low)[3],
                                       const F32<L> (&high)[3]) {
  if constexpr (IsFloatColumn(Column)) {
    StoreFloats8<L, Column>(out, planeStride, low, high);
  } else {
    I32<L> lowCodes[3], highCodes[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      lowCodes[k] = NormalisedCode<L, Column>(low[k]);
      highCodes[k] = NormalisedCode<L, Column>(high[k]);
    }
    StoreCodes8<L, Column>(out, planeStride, lowCodes, highCodes);
  }
}

// Output-table index of the integer formats: min(max(2s * x, 0), 65535)
// truncated, halved.
template <class L>
KX_OUTPUT_INLINE I32<L> TableIndex(F32<L> x, F32<L> doubleScale) {
  const F32<L> position = Min(Max(doubleScale * x, F32<L>::Zero()), F32<L>::Splat(65535.0f));
  return ShiftRightLogical<1>(ConvertTruncate(position));
}

template <class L, class T>
KX_OUTPUT_INLINE I32<L> GatherCodes(const T* table, I32<L> index) {
  return I32<L>::Set(table[static_cast<std::uint32_t>(Extract<0>(index))],
                     table[static_cast<std::uint32_t>(Extract<1>(index))],
                     table[static_cast<std::uint32_t>(Extract<2>(index))],
                     table[static_cast<std::uint32_t>(Extract<3>(index))]);
}

template <class L, int Column>
KX_OUTPUT_INLINE void WriteTable8(std::uint8_t* out, std::uint32_t planeStride, F32<L> scale,
                                  const OutputTableElement<L, Column>* table, const F32<L> (&low)[3],
                                  const F32<L> (&high)[3]) {
  if constexpr (IsFloatColumn(Column)) {
    F32<L> lowValues[3], highValues[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      lowValues[k] = SampleLinear<L>(low[k], scale, table);
      highValues[k] = SampleLinear<L>(high[k], scale, table);
    }
    StoreFloats8<L, Column>(out, planeStride, lowValues, highValues);
  } else {
    const F32<L> doubleScale = scale + scale;
    I32<L> lowCodes[3], highCodes[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      lowCodes[k] = GatherCodes<L>(table, TableIndex<L>(low[k], doubleScale));
      highCodes[k] = GatherCodes<L>(table, TableIndex<L>(high[k], doubleScale));
    }
    StoreCodes8<L, Column>(out, planeStride, lowCodes, highCodes);
  }
}

}  // namespace output_detail

template <class Lanes, int Column>
void WritePixels8(std::uint8_t* out, std::uint32_t planeStride, const Float4* scale,
                  const OutputTableElement<Lanes, Column>* table, const Rgb4* low, const Rgb4* high) {
  typename Lanes::F32x4 lowValues[3], highValues[3];
  output_detail::LoadRgb4<Lanes>(lowValues, *low);
  output_detail::LoadRgb4<Lanes>(highValues, *high);
  output_detail::WriteTable8<Lanes, Column>(out, planeStride, Lanes::F32x4::Load(scale->v), table, lowValues,
                                            highValues);
}

template <class Lanes, int Column>
void WriteNormalized8(std::uint8_t* out, std::uint32_t planeStride, const Rgb4* low, const Rgb4* high) {
  typename Lanes::F32x4 lowValues[3], highValues[3];
  output_detail::LoadRgb4<Lanes>(lowValues, *low);
  output_detail::LoadRgb4<Lanes>(highValues, *high);
  output_detail::StoreNormalized8<Lanes, Column>(out, planeStride, lowValues, highValues);
}

}  // namespace kestrix
