#pragma once
// Eight-pixel writers of the nine resource formats. Pixels 0-3 come in
// `low`, 4-7 in `high`; pixel j lands at out + j * (bytes per pixel), or for
// the planar formats at element j of planes 0, 1, 2, planeStride elements
// apart. Exactly the eight pixels are written; the output needs no
// alignment. Instantiated for scalar::Lanes and the vector lane sets.
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/output/output_formats.h"
#include "isa/output/output_params.h"

namespace kestrix {

// Through the output table (the direct path). Integer formats: index
// floor(scale * x) limited to 0..32767 (computed as min(max(2 * scale * x,
// 0), 65535) truncated and halved; NaN reads entry 0, +inf entry 32767).
// Float formats: linear between entries at scale * x limited to 0..32766.
template <class Lanes, int Column>
void WritePixels8(std::uint8_t* out, std::uint32_t planeStride, const Float4* scale,
                  const OutputTableElement<Lanes, Column>* table, const Rgb4* low, const Rgb4* high);

// The direct path's table in a body context (one that points at the frame
// record's output table as f32, u8 and u16), as the lane set reads it.
template <class Lanes, int Column, class Context>
inline const OutputTableElement<Lanes, Column>* DirectOutputTable(const Context& context) {
  if constexpr (IsFloatColumn(Column)) {
    return *context.outputTableF32;
  } else if constexpr (kReadsWideOutputTable<Lanes>) {
    return reinterpret_cast<const std::int32_t*>(*context.outputTableU8);
  } else if constexpr (IsEightBitColumn(Column)) {
    return *context.outputTableU8;
  } else {
    return *context.outputTableU16;
  }
}

// Normalised values (0 black, 1 full scale). Integer formats store
// round-to-even(x * 255 or x * 65535) limited to the format's range (NaN
// stores 0, huge values full scale); float formats store x unchanged.
// planeStride is read by the planar formats only.
template <class Lanes, int Column>
void WriteNormalized8(std::uint8_t* out, std::uint32_t planeStride, const Rgb4* low, const Rgb4* high);

template <class Lanes> inline constexpr auto* WritePixels8_RGBAU8 = &WritePixels8<Lanes, kColumnRGBAU8>;
template <class Lanes> inline constexpr auto* WritePixels8_BGRAU8 = &WritePixels8<Lanes, kColumnBGRAU8>;
template <class Lanes> inline constexpr auto* WritePixels8_RGBU16 = &WritePixels8<Lanes, kColumnRGBU16>;
template <class Lanes> inline constexpr auto* WritePixels8_RGBAU16 = &WritePixels8<Lanes, kColumnRGBAU16>;
template <class Lanes> inline constexpr auto* WritePixels8_BGRAU16 = &WritePixels8<Lanes, kColumnBGRAU16>;
template <class Lanes> inline constexpr auto* WritePixels8_RGBU16Planar = &WritePixels8<Lanes, kColumnRGBU16Planar>;
template <class Lanes> inline constexpr auto* WritePixels8_RGBF32 = &WritePixels8<Lanes, kColumnRGBF32>;
template <class Lanes> inline constexpr auto* WritePixels8_RGBF32Planar = &WritePixels8<Lanes, kColumnRGBF32Planar>;
template <class Lanes> inline constexpr auto* WritePixels8_BGRAF32 = &WritePixels8<Lanes, kColumnBGRAF32>;

template <class Lanes> inline constexpr auto* WriteNormalized8_RGBAU8 = &WriteNormalized8<Lanes, kColumnRGBAU8>;
template <class Lanes> inline constexpr auto* WriteNormalized8_BGRAU8 = &WriteNormalized8<Lanes, kColumnBGRAU8>;
template <class Lanes> inline constexpr auto* WriteNormalized8_RGBU16 = &WriteNormalized8<Lanes, kColumnRGBU16>;
template <class Lanes> inline constexpr auto* WriteNormalized8_RGBAU16 = &WriteNormalized8<Lanes, kColumnRGBAU16>;
template <class Lanes> inline constexpr auto* WriteNormalized8_BGRAU16 = &WriteNormalized8<Lanes, kColumnBGRAU16>;

}  // namespace kestrix
