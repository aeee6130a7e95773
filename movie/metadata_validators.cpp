/*
 * Decides whether a candidate metadata value is acceptable for its key. The validators share one
 * signature so that the key tables can hold them as pointers, and most pass straight to a helper
 * for a float range, an integer range or a list of names. An unset entry passes every entry
 * validator, so clearing a value is not refused here. The last three functions check raw
 * characters instead of an entry.
 */
#include "movie/metadata_validators.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "colour/camera_model.h"
#include "movie/metadata_hash.h"
#include "movie/metadata_names.h"

namespace kestrix {
namespace {

// Runs at compile time for the lists below, so a check costs one hash comparison per name and no
// text access. The match is exact, including case: "2x" is listed, "2X" is not.
template <std::size_t N>
constexpr std::array<std::uint64_t, N> HashAll(const std::array<std::string_view, N>& names) {
  std::array<std::uint64_t, N> hashes{};
  for (std::size_t i = 0; i < N; ++i) hashes[i] = HashString(names[i]);
  return hashes;
}

constexpr auto kPost3DLutModeHashes = HashAll(kPost3DLutModeNames);
constexpr auto kAnamorphicHashes = HashAll(kAnamorphicNames);
constexpr auto kGamutHashes = HashAll(kGamutNames);
constexpr auto kGammaHashes = HashAll(kGammaNames);

// Reads only the hash stored at byte 8 of the value, so the entry must hold a String value with
// its hash already filled in.
template <std::size_t N>
bool HashListed(const std::array<std::uint64_t, N>& hashes, const MetadataEntry* value) {
  if (value->unset) return true;
  const std::uint64_t hash = EntryStringHash(*value);
  return std::find(hashes.begin(), hashes.end(), hash) != hashes.end();
}

// Ordered comparisons: a NaN fails every range.
bool FloatWithin(const MetadataEntry* value, float minimum, float maximum) {
  if (value->unset) return true;
  const float v = ReadEntryValue<float>(*value);
  return v >= minimum && v <= maximum;
}

// T sets both the width read and the signedness, so it must match the key's value type. A tint of
// -10 read as uint16_t would be 65526 and fail. Both bounds are inclusive.
template <typename T>
bool IntegerWithin(const MetadataEntry* value, T minimum, T maximum) {
  // Must come before the read: a default entry holds zero bytes, and a cleared kelvin value would
  // otherwise fail the minimum of 2000.
  if (value->unset) return true;
  const T v = ReadEntryValue<T>(*value);
  return v >= minimum && v <= maximum;
}

// Refuses double quotes and backslashes, and keeps the length below the limit so that a
// terminating NUL still fits: a limit of 24 admits 23 characters. The zero test keeps memchr away
// from the pointer of an empty text.
bool TextAllowed(const char* chars, std::size_t length, std::size_t limit) {
  if (length != 0 && (std::memchr(chars, '"', length) || std::memchr(chars, '\\', length))) {
    return false;
  }
  return length < limit;
}

}  // namespace

bool AcceptAnyValue(const CameraModel*, std::uint64_t, const MetadataEntry*) { return true; }

bool ValidateBoolean(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return IntegerWithin<std::uint16_t>(value, 0, 1);
}

bool ValidateRange4To5(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return IntegerWithin<std::uint16_t>(value, 4, 5);
}

bool ValidateToneCurveContrast(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, 0.002f, 1.998f);
}

bool ValidateToneCurveSaturation(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, 0.0f, 4.0f);
}

bool ValidateToneCurveMidpoint(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, 0.0f, 1.0f);
}

bool ValidateToneCurveHighlights(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, 0.0f, 1.998f);
}

bool ValidateToneCurveShadows(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, 0.002f, 2.0f);
}

bool ValidateToneCurveBlackLevel(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, -1.0f, 1.0f);
}

bool ValidateToneCurveWhiteLevel(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, 0.0f, 2.0f);
}

bool ValidatePost3DLUTMode(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return HashListed(kPost3DLutModeHashes, value);
}

bool ValidateAnamorphic(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return HashListed(kAnamorphicHashes, value);
}

bool ValidateGamutName(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return HashListed(kGamutHashes, value);
}

bool ValidateGammaName(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return HashListed(kGammaHashes, value);
}

bool ValidateKelvin(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return IntegerWithin<std::uint32_t>(value, 2000, 50000);
}

bool ValidateTint(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return IntegerWithin<std::int16_t>(value, -150, 150);
}

bool ValidateExposure(const CameraModel*, std::uint64_t, const MetadataEntry* value) {
  return FloatWithin(value, -5.0f, 5.0f);
}

// The allowed values come from the camera's own ISO entries, not from a range. Without a camera a
// set value fails, while an unset one still passes.
bool ValidateIso(const CameraModel* camera, std::uint64_t, const MetadataEntry* value) {
  if (value->unset) return true;
  return camera != nullptr && camera->FindIsoEntry(ReadEntryValue<std::uint32_t>(*value)) != nullptr;
}

// The range argument packs two float bit patterns, the minimum in the low 32 bits and the maximum
// in the high 32. For example, 0x3F80000000000000 means 0.0 to 1.0.
bool ValidateFloatRange(const CameraModel*, std::uint64_t range, const MetadataEntry* value) {
  const float minimum = std::bit_cast<float>(static_cast<std::uint32_t>(range));
  const float maximum = std::bit_cast<float>(static_cast<std::uint32_t>(range >> 32));
  return FloatWithin(value, minimum, maximum);
}

// The minimum is in bits 0 to 15 and the maximum in bits 16 to 31; higher bits are ignored.
// 0x0096FF6A gives -150 to 150, because 0xFF6A is -150 as a signed value.
bool ValidateS16Range(const CameraModel*, std::uint64_t range, const MetadataEntry* value) {
  return IntegerWithin<std::int16_t>(value, static_cast<std::int16_t>(range & 0xFFFF),
                                     static_cast<std::int16_t>((range >> 16) & 0xFFFF));
}

bool ValidateU16Range(const CameraModel*, std::uint64_t range, const MetadataEntry* value) {
  return IntegerWithin<std::uint16_t>(value, static_cast<std::uint16_t>(range & 0xFFFF),
                                      static_cast<std::uint16_t>((range >> 16) & 0xFFFF));
}

// Uses the full 64 bits, minimum in the low half: 0x0000C350000007D0 allows 2000 to 50000.
bool ValidateU32Range(const CameraModel*, std::uint64_t range, const MetadataEntry* value) {
  return IntegerWithin<std::uint32_t>(value, static_cast<std::uint32_t>(range),
                                      static_cast<std::uint32_t>(range >> 32));
}

bool ValidateStringChars(const char* chars, std::size_t length) noexcept {
  return TextAllowed(chars, length, kMaxClipStringLength);
}

// The text must not be null. If no NUL is found within the limit, strnlen returns the limit
// itself, which TextAllowed then refuses.
bool ValidateString(const char* text) noexcept {
  // Bounded: a text of the limit or longer fails without being read further.
  const std::size_t length = strnlen(text, kMaxClipStringLength);
  return TextAllowed(text, length, kMaxClipStringLength);
}

// Same character rules as for clip strings, but bounded by the fixed field, which must also hold
// the terminator.
bool ValidateFixedStringChars(const char* chars, std::size_t length) noexcept {
  return TextAllowed(chars, length, kFixedStringFieldSize);
}

}  // namespace kestrix
