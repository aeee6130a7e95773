/*
 * Turns two four-pixel blocks into eight output pixels of a format fixed at compile time. Both
 * entry points first join the blocks into eight-lane channels. WritePixels8 then takes each value
 * through the output table, while WriteNormalized8 scales by the format's full scale or, for float
 * formats, leaves values alone. Both paths meet in the same two stores, one for integer codes and
 * one for floats, which alone know the channel order, the alpha fill and the plane layout.
 */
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

// Reinterprets a 16-byte vector of any element type as bytes, so one store serves integer and
// float blocks without converting values.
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
        // Block 1, word 0 is sample 8: 8 % 3 picks channel 2 and 8 / 3 picks pixel 2, so the
        // control reads bytes 4 and 5 of that channel.
        const int sample = 8 * block + word;
        const bool mine = sample % 3 == channel;
        // A control byte with its top bit set makes pshufb write zero, so the shuffled channels
        // can be merged with Or.
        c.control[block][channel][2 * word] = mine ? static_cast<std::int8_t>(2 * (sample / 3)) : -128;
        c.control[block][channel][2 * word + 1] = mine ? static_cast<std::int8_t>(2 * (sample / 3) + 1) : -128;
      }
  return c;
}
inline constexpr Interleave3Controls kInterleave3 = MakeInterleave3Controls();

// Eight pixels of one channel: lanes 0-3 are pixels 0-3, lanes 4-7 pixels
// 4-7. L is the four-lane set; the values are those of its eight-lane view.
template <class L>
using F8 = F32<Eight<L>>;
template <class L>
using I8x32 = I32<Eight<L>>;

// Integer formats: codes (0..255 or 0..65535) of channels 0..2.
template <class L, int Column>
KX_OUTPUT_INLINE void StoreCodes8(std::uint8_t* out, std::uint32_t planeStride, const I8x32<L> (&c)[3]) {
  static_assert(!IsFloatColumn(Column));
  using I = I8x32<L>;
  // Only the outer channels trade places for BGR; channel 1 is in the middle either way.
  constexpr int kFirst = IsBgrColumn(Column) ? 2 : 0;
  constexpr int kLast = 2 - kFirst;
  if constexpr (IsEightBitColumn(Column)) {
    // Codes are not masked, so each must fit its byte or it would spill into the next channel.
    // Codes 1, 2, 3 in RGBA order make 0xFF030201, stored low byte first as 1, 2, 3, 255.
    const I pixels = Or(Or(c[kFirst], ShiftLeft<8>(c[1])),
                        Or(ShiftLeft<16>(c[kLast]), I::Splat(static_cast<std::int32_t>(0xFF000000u))));
    Store(reinterpret_cast<std::int32_t*>(out), pixels);
  } else if constexpr (Column == kColumnRGBAU16 || Column == kColumnBGRAU16) {
    // Each 32-bit lane of front holds a pixel's first two samples, and back holds the third with
    // alpha 65535. Interleaving the lanes then puts the halves of each pixel side by side, two
    // pixels to a 16-byte block.
    const I front = Or(c[kFirst], ShiftLeft<16>(c[1]));
    const I back = Or(c[kLast], I::Splat(static_cast<std::int32_t>(0xFFFF0000u)));
    StoreBytes<L>(out, InterleaveLow(LowHalf(front), LowHalf(back)));
    StoreBytes<L>(out + 16, InterleaveHigh(LowHalf(front), LowHalf(back)));
    StoreBytes<L>(out + 32, InterleaveLow(HighHalf(front), HighHalf(back)));
    StoreBytes<L>(out + 48, InterleaveHigh(HighHalf(front), HighHalf(back)));
  } else if constexpr (Column == kColumnRGBU16) {
    I16<L> channel[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) channel[k] = PackSaturateUint16(c[k]);
    KX_UNROLL for (int block = 0; block < 3; ++block) {
      I8<L> bytes = I8<L>::Zero();
      KX_UNROLL for (int k = 0; k < 3; ++k) {
        // Each output word is claimed by exactly one channel and is zero in the other two, so the
        // order of merging does not matter.
        bytes = Or(bytes, Shuffle(BitCast<I8<L>>(channel[k]), I8<L>::Load(kInterleave3.control[block][k])));
      }
      StoreBytes<L>(out + 16 * block, bytes);
    }
  } else {
    static_assert(Column == kColumnRGBU16Planar);
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      // planeStride counts samples, hence the factor 2 for bytes. Widening k first keeps the
      // product from wrapping in 32 bits when planes are large.
      StoreBytes<L>(out + 2 * (static_cast<std::size_t>(k) * planeStride), PackSaturateUint16(c[k]));
    }
  }
}

// Float formats: the values as they are.
template <class L, int Column>
KX_OUTPUT_INLINE void StoreFloats8(std::uint8_t* out, std::uint32_t planeStride, const F8<L> (&c)[3]) {
  static_assert(IsFloatColumn(Column));
  using F = F32<L>;
  if constexpr (Column == kColumnRGBF32Planar) {
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      // Here a sample is four bytes; the offset is again formed in size_t before scaling.
      Store(reinterpret_cast<float*>(out + 4 * (static_cast<std::size_t>(k) * planeStride)), c[k]);
    }
  } else if constexpr (Column == kColumnBGRAF32) {
    const F halves[2][3] = {{LowHalf(c[0]), LowHalf(c[1]), LowHalf(c[2])},
                            {HighHalf(c[0]), HighHalf(c[1]), HighHalf(c[2])}};
    KX_UNROLL for (int h = 0; h < 2; ++h) {
      // The rows enter as B, G, R and a constant 1 for alpha; the transpose turns these channel
      // rows into one vector per pixel.
      F p0 = halves[h][2], p1 = halves[h][1], p2 = halves[h][0], p3 = F::Splat(1.0f);
      Transpose4(p0, p1, p2, p3);
      StoreBytes<L>(out + 64 * h, p0);
      StoreBytes<L>(out + 64 * h + 16, p1);
      StoreBytes<L>(out + 64 * h + 32, p2);
      StoreBytes<L>(out + 64 * h + 48, p3);
    }
  } else {
    static_assert(Column == kColumnRGBF32);
    const F halves[2][3] = {{LowHalf(c[0]), LowHalf(c[1]), LowHalf(c[2])},
                            {HighHalf(c[0]), HighHalf(c[1]), HighHalf(c[2])}};
    KX_UNROLL for (int h = 0; h < 2; ++h) {
      // The fourth row must be zero, because the stores below merge neighbouring pixels with Or
      // and would otherwise mix its bits into a sample.
      F p0 = halves[h][0], p1 = halves[h][1], p2 = halves[h][2], p3 = F::Zero();
      Transpose4(p0, p1, p2, p3);  // pixel i: R, G, B, 0
      const I8<L> q0 = BitCast<I8<L>>(p0), q1 = BitCast<I8<L>>(p1), q2 = BitCast<I8<L>>(p2), q3 = BitCast<I8<L>>(p3);
      // Four padded pixels close up into three blocks: R0 G0 B0 R1, then G1 B1 R2 G2, then B2 R3
      // G3 B3. The byte shifts drop the zero lanes and move each pixel to its place.
      StoreBytes<L>(out + 48 * h, Or(q0, ShiftBytesLeft<12>(q1)));
      StoreBytes<L>(out + 48 * h + 16, Or(ShiftBytesRight<4>(q1), ShiftBytesLeft<8>(q2)));
      StoreBytes<L>(out + 48 * h + 32, Or(ShiftBytesRight<8>(q2), ShiftBytesLeft<4>(q3)));
    }
  }
}

// Normalised values to codes: round-to-even(x * full scale), clamped in
// float first (NaN to 0, huge values and +inf to full scale). V: a lane
// view of either width.
template <class V, int Column>
KX_OUTPUT_INLINE I32<V> NormalisedCode(F32<V> x) {
  constexpr float kFullScale = IsEightBitColumn(Column) ? 255.0f : 65535.0f;
  const F32<V> scaled = x * F32<V>::Splat(kFullScale);
  // Limiting before the conversion keeps values an int32 cannot hold away from it. For 8 bits, 0.5
  // scales to 127.5 and rounds to the even code 128.
  return ConvertRoundEven(Min(Max(scaled, F32<V>::Zero()), F32<V>::Splat(kFullScale)));
}

template <class L, int Column>
KX_OUTPUT_INLINE void StoreNormalized8(std::uint8_t* out, std::uint32_t planeStride, const F8<L> (&c)[3]) {
  if constexpr (IsFloatColumn(Column)) {
    StoreFloats8<L, Column>(out, planeStride, c);
  } else {
    I8x32<L> codes[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) codes[k] = NormalisedCode<Eight<L>, Column>(c[k]);
    StoreCodes8<L, Column>(out, planeStride, codes);
  }
}

// Output-table index of the integer formats: min(max(2s * x, 0), 65535)
// truncated, halved.
template <class V>
KX_OUTPUT_INLINE I32<V> TableIndex(F32<V> x, F32<V> doubleScale) {
  // With scale * x = 100.7 the doubled position is 201.4, truncated to 201 and halved to index
  // 100. The upper limit 65535 halves to 32767, so the table needs 32768 entries.
  const F32<V> position = Min(Max(doubleScale * x, F32<V>::Zero()), F32<V>::Splat(65535.0f));
  return ShiftRightLogical<1>(ConvertTruncate(position));
}

// Eight lanes are split into two four-lane lookups and rejoined in order. Entries are widened to
// 32 bits for the code stores. The indices are not checked here; the caller relies on the range
// TableIndex gives.
template <class V, class T>
KX_OUTPUT_INLINE I32<V> GatherCodes(const T* table, I32<V> index) {
  if constexpr (kLaneCount<V> == 8) {
    return Combine(GatherCodes<Four<V>>(table, LowHalf(index)), GatherCodes<Four<V>>(table, HighHalf(index)));
  } else {
    return LookUp4<V>(table, index, [](auto a, auto b, auto c, auto d) {
      return I32<V>::Set(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), static_cast<std::int32_t>(c),
                         static_cast<std::int32_t>(d));
    });
  }
}

template <class L, int Column>
KX_OUTPUT_INLINE void WriteTable8(std::uint8_t* out, std::uint32_t planeStride, F8<L> scale,
                                  const OutputTableElement<L, Column>* table, const F8<L> (&c)[3]) {
  if constexpr (IsFloatColumn(Column)) {
    F8<L> values[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) values[k] = SampleLinear<Eight<L>>(c[k], scale, table);
    StoreFloats8<L, Column>(out, planeStride, values);
  } else {
    // TableIndex halves its result, so it takes twice the scale; doubling once here serves all
    // three channels.
    const F8<L> doubleScale = scale + scale;
    I8x32<L> codes[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      codes[k] = GatherCodes<Eight<L>>(table, TableIndex<Eight<L>>(c[k], doubleScale));
    }
    StoreCodes8<L, Column>(out, planeStride, codes);
  }
}

// The eight pixels of two four-pixel blocks.
template <class L>
KX_OUTPUT_INLINE void LoadRgb8(F8<L> (&c)[3], const Rgb4& low, const Rgb4& high) {
  using F = F32<L>;
  // The low block must be the first argument, since the stores write lanes 0-3 as the first four
  // pixels.
  KX_UNROLL for (int k = 0; k < 3; ++k) c[k] = Combine(F::Load(low.c[k].v), F::Load(high.c[k].v));
}

}  // namespace output_detail

// Loads the four-lane scale for both halves and reads both input blocks completely before the
// first store.
template <class Lanes, int Column>
void WritePixels8(std::uint8_t* out, std::uint32_t planeStride, const Float4* scale,
                  const OutputTableElement<Lanes, Column>* table, const Rgb4* low, const Rgb4* high) {
  output_detail::F8<Lanes> values[3];
  output_detail::LoadRgb8<Lanes>(values, *low, *high);
  output_detail::WriteTable8<Lanes, Column>(out, planeStride, output_detail::LoadSplat<output_detail::Eight<Lanes>>(*scale),
                                            table, values);
}

// Needs neither scale nor table: the full scale follows from Column, and inputs are expected with
// 1 as full scale.
template <class Lanes, int Column>
void WriteNormalized8(std::uint8_t* out, std::uint32_t planeStride, const Rgb4* low, const Rgb4* high) {
  output_detail::F8<Lanes> values[3];
  output_detail::LoadRgb8<Lanes>(values, *low, *high);
  output_detail::StoreNormalized8<Lanes, Column>(out, planeStride, values);
}

}  // namespace kestrix
