#pragma once
// The nine resource formats as the output stage sees them: a column number
// (the order of the row-kernel tables), the format code, the element type of
// the frame's output table in the direct path, and the memory layout of one
// pixel.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "isa/lane_sets.h"

namespace kestrix {

enum OutputColumn : int {
  kColumnRGBAU8 = 0,
  kColumnBGRAU8 = 1,
  kColumnRGBU16 = 2,
  kColumnRGBAU16 = 3,
  kColumnBGRAU16 = 4,
  kColumnRGBU16Planar = 5,
  kColumnRGBF32 = 6,
  kColumnRGBF32Planar = 7,
  kColumnBGRAF32 = 8,
};
inline constexpr int kOutputColumnCount = 9;

inline constexpr const char* kOutputColumnNames[kOutputColumnCount] = {
    "RGBAU8", "BGRAU8", "RGBU16", "RGBAU16", "BGRAU16", "RGBU16Planar", "RGBF32", "RGBF32Planar", "BGRAF32"};

// The four-character code of each column's format (the type library's
// resource-format enumeration).
inline constexpr std::array<std::uint32_t, kOutputColumnCount> kResourceFormatCodes = {
    0x72676261,  // RGBAU8
    0x62677261,  // BGRAU8
    0x3136696c,  // RGBU16
    0x3136616c,  // RGBAU16
    0x31366c61,  // BGRAU16
    0x3136706c,  // RGBU16Planar
    0x66333273,  // RGBF32
    0x66333270,  // RGBF32Planar
    0x66333261,  // BGRAF32
};

constexpr bool IsValidOutputColumn(int column) { return column >= 0 && column < kOutputColumnCount; }
constexpr bool IsEightBitColumn(int column) { return column == kColumnRGBAU8 || column == kColumnBGRAU8; }
constexpr bool IsFloatColumn(int column) { return column >= kColumnRGBF32; }
constexpr bool IsSixteenBitColumn(int column) { return column >= kColumnRGBU16 && column <= kColumnRGBU16Planar; }
constexpr bool IsPlanarColumn(int column) { return column == kColumnRGBU16Planar || column == kColumnRGBF32Planar; }
// Blue first in memory.
constexpr bool IsBgrColumn(int column) {
  return column == kColumnBGRAU8 || column == kColumnBGRAU16 || column == kColumnBGRAF32;
}
constexpr bool HasAlphaColumn(int column) {
  return column == kColumnRGBAU8 || column == kColumnBGRAU8 || column == kColumnRGBAU16 ||
         column == kColumnBGRAU16 || column == kColumnBGRAF32;
}
// Components stored per pixel (in one plane for the planar formats: 1).
constexpr int ComponentsPerPixel(int column) {
  return IsPlanarColumn(column) ? 1 : HasAlphaColumn(column) ? 4 : 3;
}

// Element of a stored sample and of the direct path's output table.
template <int Column>
using OutputElement = std::conditional_t<IsEightBitColumn(Column), std::uint8_t,
                                         std::conditional_t<IsFloatColumn(Column), float, std::uint16_t>>;

// The AVX and AVX2 builds gather 32-bit output-table entries for the integer
// formats too (the frame record holds the table so for their services); the
// scalar reference and SSE 4.1 read 8- or 16-bit entries.
template <class Lanes>
inline constexpr bool kReadsWideOutputTable = std::is_same_v<Lanes, avx::Lanes> || std::is_same_v<Lanes, avx2::Lanes>;
template <class Lanes, int Column>
using OutputTableElement =
    std::conditional_t<kReadsWideOutputTable<Lanes> && !IsFloatColumn(Column), std::int32_t, OutputElement<Column>>;

constexpr std::size_t OutputElementBytes(int column) {
  return IsEightBitColumn(column) ? 1 : IsFloatColumn(column) ? 4 : 2;
}
// Bytes one call writes for eight pixels (in each plane for planar formats).
constexpr std::size_t BytesPerEightPixels(int column) {
  return 8 * OutputElementBytes(column) * static_cast<std::size_t>(ComponentsPerPixel(column));
}

}  // namespace kestrix
