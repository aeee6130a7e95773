#pragma once
// One metadata value as the sidecar cache holds it: a clip value, a per-frame
// run, or a candidate handed to a MetadataValidator.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrix {

struct MetadataEntry {
  // Frame index where a per-frame run starts; 0 for clip values.
  std::uint64_t frame = 0;
  // Interpreted by the key's MetadataValueType:
  //   U16/S16: first 2 bytes; U32/S32/Float32: first 4; pairs: first 8;
  //   FixedString: text + NUL (at most 23 bytes of text);
  //   String: u32 string slot key, u32 length, u64 FNV-1a-64 hash;
  //   Bytes: u64 size, u32 data buffer key.
  alignas(8) std::uint8_t value[24] = {};
  // 1 when the entry carries no value (a cleared override or a per-frame null).
  std::uint8_t unset = 1;
};

static_assert(offsetof(MetadataEntry, frame) == 0);
static_assert(offsetof(MetadataEntry, value) == 8);
static_assert(offsetof(MetadataEntry, unset) == 32);
static_assert(sizeof(MetadataEntry) == 40);

inline constexpr std::size_t kMetadataEntryStringLengthOffset = 4;
inline constexpr std::size_t kMetadataEntryStringHashOffset = 8;

template <typename T>
T ReadEntryValue(const MetadataEntry& entry, std::size_t offset = 0) noexcept {
  static_assert(sizeof(T) <= sizeof(MetadataEntry::value));
  T result;
  std::memcpy(&result, entry.value + offset, sizeof(T));
  return result;
}

template <typename T>
void WriteEntryValue(MetadataEntry& entry, T v, std::size_t offset = 0) noexcept {
  static_assert(sizeof(T) <= sizeof(MetadataEntry::value));
  std::memcpy(entry.value + offset, &v, sizeof(T));
}

inline std::uint64_t EntryStringHash(const MetadataEntry& entry) noexcept {
  return ReadEntryValue<std::uint64_t>(entry, kMetadataEntryStringHashOffset);
}

}  // namespace kestrix
