#pragma once
// One frame's per-frame values. Code elsewhere copies the record whole and
// reaches its fields through the offset column of the per-frame key table, so
// the layout is fixed byte by byte (little-endian host order).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrix {

struct PerFrameMetadataRecord {
  std::uint32_t sensorRateNumerator;
  std::uint32_t sensorRateDenominator;
  char shutterValue[24];
  float internalNd;
  float analogGain;
  std::uint32_t asShotKelvin;
  std::int16_t asShotTint;
  char aperture[24];
  std::uint8_t padding0[2];
  float exposure;
  char focalLength[24];
  char distance[24];
  std::uint32_t iso;
  std::uint32_t whiteBalanceKelvin;
  std::int16_t whiteBalanceTint;
  std::uint8_t padding1[2];
};

static_assert(sizeof(PerFrameMetadataRecord) == 136);
static_assert(offsetof(PerFrameMetadataRecord, sensorRateNumerator) == 0);
static_assert(offsetof(PerFrameMetadataRecord, sensorRateDenominator) == 4);
static_assert(offsetof(PerFrameMetadataRecord, shutterValue) == 8);
static_assert(offsetof(PerFrameMetadataRecord, internalNd) == 32);
static_assert(offsetof(PerFrameMetadataRecord, analogGain) == 36);
static_assert(offsetof(PerFrameMetadataRecord, asShotKelvin) == 40);
static_assert(offsetof(PerFrameMetadataRecord, asShotTint) == 44);
static_assert(offsetof(PerFrameMetadataRecord, aperture) == 46);
static_assert(offsetof(PerFrameMetadataRecord, padding0) == 70);
static_assert(offsetof(PerFrameMetadataRecord, exposure) == 72);
static_assert(offsetof(PerFrameMetadataRecord, focalLength) == 76);
static_assert(offsetof(PerFrameMetadataRecord, distance) == 100);
static_assert(offsetof(PerFrameMetadataRecord, iso) == 124);
static_assert(offsetof(PerFrameMetadataRecord, whiteBalanceKelvin) == 128);
static_assert(offsetof(PerFrameMetadataRecord, whiteBalanceTint) == 132);
static_assert(offsetof(PerFrameMetadataRecord, padding1) == 134);

// The values a frame has before its block is parsed.
constexpr PerFrameMetadataRecord DefaultPerFrameMetadataRecord() noexcept {
  PerFrameMetadataRecord record{};
  record.sensorRateNumerator = 1;
  record.sensorRateDenominator = 1;
  record.iso = 800;
  record.whiteBalanceKelvin = 5500;
  record.whiteBalanceTint = 3;
  return record;
}

// The text of a fixed 24-byte field. A field read from a file need not hold a
// NUL; the text then ends with the field.
template <std::size_t N>
std::string_view FixedStringText(const char (&field)[N]) noexcept {
  return std::string_view(field, strnlen(field, N));
}

// Flags of KtrxMovieReader::ReadFrame.
enum ReadFrameFlags : std::uint32_t {
  // Return the sample found when no sample starts exactly at the frame's time.
  kReadFrameAcceptDropped = 1u << 0,
  // Validate the frame header of the bitstream that was read.
  kReadFrameValidateHeader = 1u << 1,
  // Read from a sector-aligned offset, padded to whole sectors.
  kReadFrameAlignedRead = 1u << 2,
  // Overlay the sidecar's per-frame values on the record.
  kReadFrameApplySidecar = 1u << 3,
};

}  // namespace kestrix
