#pragma once
// Value checks for metadata edits. Every validator accepts a candidate whose
// unset flag is set: clearing an override is always allowed.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "movie/metadata_entry.h"

namespace kestrix {

class CameraModel;

// (camera of the clip, range argument, candidate value). The table validators
// ignore the range argument; the range checks below unpack it.
using MetadataValidator = bool (*)(const CameraModel* camera, std::uint64_t range,
                                   const MetadataEntry* value);

bool AcceptAnyValue(const CameraModel*, std::uint64_t, const MetadataEntry*);
bool ValidateBoolean(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateRange4To5(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveContrast(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveSaturation(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveMidpoint(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveHighlights(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveShadows(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveBlackLevel(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateToneCurveWhiteLevel(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidatePost3DLUTMode(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateAnamorphic(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateGamutName(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateGammaName(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateKelvin(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateTint(const CameraModel*, std::uint64_t, const MetadataEntry* value);
bool ValidateExposure(const CameraModel*, std::uint64_t, const MetadataEntry* value);
// The camera's ISO table must list the value; a null camera refuses every value.
bool ValidateIso(const CameraModel* camera, std::uint64_t, const MetadataEntry* value);

// Inclusive range checks used by the attribute objects; the range is packed
// into the second argument (see the Pack* helpers).
bool ValidateFloatRange(const CameraModel*, std::uint64_t range, const MetadataEntry* value);
bool ValidateS16Range(const CameraModel*, std::uint64_t range, const MetadataEntry* value);
bool ValidateU16Range(const CameraModel*, std::uint64_t range, const MetadataEntry* value);
bool ValidateU32Range(const CameraModel*, std::uint64_t range, const MetadataEntry* value);

// Two floats, minimum in the low 32 bits, maximum in the high 32 bits.
constexpr std::uint64_t PackFloatRange(float minimum, float maximum) noexcept {
  return std::uint64_t{std::bit_cast<std::uint32_t>(minimum)} |
         (std::uint64_t{std::bit_cast<std::uint32_t>(maximum)} << 32);
}
// Minimum in the low 16 bits, maximum in the next 16.
constexpr std::uint64_t PackS16Range(std::int16_t minimum, std::int16_t maximum) noexcept {
  return std::uint64_t{static_cast<std::uint16_t>(minimum)} |
         (std::uint64_t{static_cast<std::uint16_t>(maximum)} << 16);
}
constexpr std::uint64_t PackU16Range(std::uint16_t minimum, std::uint16_t maximum) noexcept {
  return std::uint64_t{minimum} | (std::uint64_t{maximum} << 16);
}
// Minimum in the low 32 bits, maximum in the high 32 bits.
constexpr std::uint64_t PackU32Range(std::uint32_t minimum, std::uint32_t maximum) noexcept {
  return std::uint64_t{minimum} | (std::uint64_t{maximum} << 32);
}

// Clip String values: no double quote, no backslash, fewer than 4096 bytes.
inline constexpr std::size_t kMaxClipStringLength = 4096;
// Per-frame FixedString values: the same with fewer than 24 bytes (the field keeps its NUL).
inline constexpr std::size_t kFixedStringFieldSize = 24;

bool ValidateStringChars(const char* chars, std::size_t length) noexcept;
bool ValidateString(const char* text) noexcept;
bool ValidateFixedStringChars(const char* chars, std::size_t length) noexcept;

}  // namespace kestrix
