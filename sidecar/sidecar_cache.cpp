/*
 * Builds fixed-size value records from raw data and keeps them per key, with anything too large
 * for a record held beside it. Scalars and fixed strings sit in the record itself; clip strings
 * and byte strings leave only a key and a size there, while their contents go to a text slot or a
 * heap buffer. Callers make a record first, hand it with the raw data to the store methods, and
 * later turn a record back into address and size through GetEntryBytes. That lookup follows the
 * key inside the record, so a string or bytes record only has meaning together with the cache that
 * holds its contents.
 */
#include "sidecar/sidecar_cache.h"

#include <cstring>
#include <new>

#include "movie/metadata_hash.h"

namespace kestrix {
namespace {

// Bytes a scalar type takes in the value field; 0 for the other types.
std::size_t ScalarSize(MetadataValueType type) noexcept {
  // S32 has a size here although records refuse it, because GetEntryBytes also sizes values
  // through this function.
  switch (type) {
    case MetadataValueType::U16:
    case MetadataValueType::S16:
      return 2;
    case MetadataValueType::U32:
    case MetadataValueType::S32:
    case MetadataValueType::Float32:
      return 4;
    case MetadataValueType::U32Pair:
    case MetadataValueType::Float32Pair:
      return 8;
    default:
      return 0;
  }
}

// The scalar types both kinds of record hold (S32 is held by neither).
bool IsRecordScalar(MetadataValueType type) noexcept { return type != MetadataValueType::S32 && ScalarSize(type) > 0; }

bool CopyScalar(MetadataValueType type, const void* data, std::size_t size, MetadataEntry& out) noexcept {
  const std::size_t bytes = ScalarSize(type);
  // Surplus input is accepted and ignored: a U16 given 4 bytes stores the first 2, while a U32
  // given 2 bytes is refused.
  if (size < bytes) return false;
  std::memcpy(out.value, data, bytes);
  return true;
}

bool ClipKeyInRange(KtrxMetadataKey key) noexcept { return static_cast<std::size_t>(key) < kClipMetadataKeyCount; }

}  // namespace

bool MakeClipRecord(KtrxMetadataKey key, MetadataValueType valueType, const void* data, std::size_t size,
                    MetadataEntry& out) noexcept {
  out = MetadataEntry{};
  // Null data succeeds before the type is looked at, so an unset record can be made for any type.
  if (data == nullptr) return true;
  out.unset = 0;
  if (IsRecordScalar(valueType)) return CopyScalar(valueType, data, size, out);
  switch (valueType) {
    case MetadataValueType::String:
      if (size > kMaxClipStringLength) return false;
      // The text itself is not kept in the record, only its key, length and hash; StoreClipValue
      // copies the characters into the key's slot.
      WriteEntryValue(out, static_cast<std::uint32_t>(key), kStringEntryKeyOffset);
      WriteEntryValue(out, static_cast<std::uint32_t>(size), kMetadataEntryStringLengthOffset);
      WriteEntryValue(out, HashChars(static_cast<const char*>(data), size), kMetadataEntryStringHashOffset);
      return true;
    case MetadataValueType::Bytes:
      WriteEntryValue(out, static_cast<std::uint64_t>(size), kBytesEntrySizeOffset);
      WriteEntryValue(out, static_cast<std::uint32_t>(key), kBytesEntryKeyOffset);
      return true;
    default:
      return false;
  }
}

bool MakePerFrameRecord(std::uint64_t frameIndex, MetadataValueType valueType, const void* data, std::size_t size,
                        MetadataEntry& out) noexcept {
  out = MetadataEntry{};
  out.frame = frameIndex;
  if (data == nullptr) return true;
  out.unset = 0;
  if (IsRecordScalar(valueType)) return CopyScalar(valueType, data, size, out);
  // Equality is refused too, because the terminating NUL needs the last byte: in a 24-byte field,
  // 23 characters fit with the NUL at index 23, and 24 do not.
  if (valueType != MetadataValueType::FixedString || size >= kFixedStringFieldSize) return false;
  std::memcpy(out.value, data, size);
  out.value[size] = 0;
  return true;
}

bool KtrxSidecarCache::StoreClipValue(KtrxMetadataKey key, const MetadataEntry& entry, const void* data,
                                      std::size_t size) {
  if (!ClipKeyInRange(key)) return false;
  const ClipMetadataKeyInfo& row = GetClipMetadataKeyTable()[static_cast<std::size_t>(key)];
  if (!row.userEditable || !camera_.IsValid() || !IsClipKeySupportedByCamera(&camera_, key)) return false;
  if (size > 0 && data == nullptr) return false;
  switch (row.valueType) {
    case MetadataValueType::String:
      // Without data the slot is left alone and only the entry is replaced.
      if (data != nullptr) {
        if (size > kMaxClipStringLength) return false;
        std::memcpy(strings_.At(key).data(), data, size);
        strings_.SetPresent(key, true);
      }
      break;
    case MetadataValueType::Bytes: {
      // Must run before the entry is overwritten below: SizeBuffer reads the old entry to learn
      // how large the held buffer is. If its allocation throws, the old value is still intact.
      std::uint8_t* buffer = SizeBuffer(key, size);
      if (size > 0) std::memcpy(buffer, data, size);
      break;
    }
    // These values lie wholly inside the entry, so the raw data is not used for them.
    case MetadataValueType::U16:
    case MetadataValueType::U32:
    case MetadataValueType::U32Pair:
    case MetadataValueType::S16:
    case MetadataValueType::S32:
    case MetadataValueType::Float32:
    case MetadataValueType::Float32Pair:
    case MetadataValueType::FixedString:
      break;
    default:
      return false;
  }
  clipValues_.SetPresent(key, true);
  // For Bytes this replaces the size and key SizeBuffer has just written, so the caller's entry
  // must state the same size as the data passed with it.
  clipValues_.At(key) = entry;
  return true;
}

bool KtrxSidecarCache::SetPerFrameValueMerge(KtrxMetadataPerFrameKey key, const MetadataEntry& entry, bool merge) {
  if (static_cast<std::size_t>(key) >= kPerFrameMetadataKeyCount) return false;
  const PerFrameMetadataKeyInfo& row = GetPerFrameMetadataKeyTable()[static_cast<std::size_t>(key)];
  if (!row.userEditable || !camera_.IsValid() || !IsPerFrameKeySupportedByCamera(&camera_, key)) return false;
  // Relies on the numeric order of MetadataValueType: types numbered after String are refused.
  if (static_cast<std::uint32_t>(row.valueType) > static_cast<std::uint32_t>(MetadataValueType::String)) return false;
  KtrxSidecarTimeline& timeline = timelines_.At(key);
  // Runs left in a slot that is marked absent must not join the new timeline. Presence is set only
  // after Set succeeds, so a refused first run leaves the key without a timeline.
  if (!timelines_.Contains(key)) timeline.Clear();
  if (!timeline.Set(entry, merge)) return false;
  timelines_.SetPresent(key, true);
  return true;
}

void KtrxSidecarCache::SettleTimelines() noexcept {
  for (std::size_t k = 0; k < kPerFrameMetadataKeyCount; ++k) {
    timelines_.At(static_cast<KtrxMetadataPerFrameKey>(k)).Settle();
  }
}

void KtrxSidecarCache::Clear() noexcept {
  for (auto& buffer : data_) buffer.reset();
  clipValues_.ClearPresence();
  timelines_.ClearPresence();
}

std::unique_ptr<KtrxSidecarCache> KtrxSidecarCache::Copy() const {
  auto copy = std::make_unique<KtrxSidecarCache>(camera_);
  copy->clipValues_ = clipValues_;
  copy->timelines_ = timelines_;
  for (std::size_t k = 0; k < kClipMetadataKeyCount; ++k) {
    const auto key = static_cast<KtrxMetadataKey>(k);
    // Only the texts held are copied: a slot is 4 KiB.
    if (strings_.Contains(key)) {
      copy->strings_.At(key) = strings_.At(key);
      copy->strings_.SetPresent(key, true);
    }
    const MetadataEntry* entry = FindClipValue(key);
    // The buffer does not know its own length, so the entry supplies it; an unset entry carries no
    // size to rely on.
    if (data_[k] && entry != nullptr && !entry->unset) {
      const auto size = ReadEntryValue<std::uint64_t>(*entry, kBytesEntrySizeOffset);
      copy->data_[k].reset(new std::uint8_t[size]);
      std::memcpy(copy->data_[k].get(), data_[k].get(), size);
    }
  }
  return copy;
}

std::uint8_t* KtrxSidecarCache::SizeBuffer(KtrxMetadataKey key, std::uint64_t size) {
  MetadataEntry& entry = clipValues_.At(key);
  const bool present = clipValues_.Contains(key);
  const std::uint64_t current =
      present && !entry.unset ? ReadEntryValue<std::uint64_t>(entry, kBytesEntrySizeOffset) : 0;
  const std::size_t index = static_cast<std::size_t>(key);
  // A buffer of the right size is reused with its old contents: 16 to 16 bytes keeps it, 16 to 32
  // replaces it. The second test covers an entry that states a size while no buffer is held.
  if (current != size || (size > 0 && !data_[index])) {
    // Allocate before letting go of anything, so a failure changes nothing.
    std::unique_ptr<std::uint8_t[]> buffer;
    if (size > 0) buffer.reset(new std::uint8_t[size]);
    // Frees the previous buffer, so pointers obtained earlier for this key become invalid whenever
    // the size changes.
    data_[index] = std::move(buffer);
  }
  if (!present) {
    entry = MetadataEntry{};
    clipValues_.SetPresent(key, true);
  }
  // Written even when the buffer was kept, since the entry may have been present but unset.
  entry.unset = 0;
  WriteEntryValue(entry, size, kBytesEntrySizeOffset);
  WriteEntryValue(entry, static_cast<std::uint32_t>(key), kBytesEntryKeyOffset);
  return data_[index].get();
}

std::uint8_t* KtrxSidecarCache::ResizeClipData(KtrxMetadataKey key, std::uint64_t size) {
  if (!ClipKeyInRange(key)) return nullptr;
  return SizeBuffer(key, size);
}

bool KtrxSidecarCache::GetEntryBytes(const MetadataEntry& entry, MetadataValueType valueType, const void** data,
                                     std::size_t* size) const noexcept {
  const void* address = nullptr;
  std::size_t length = 0;
  // An unset entry skips the type switch, so it yields null and 0 with success whatever type is
  // asked for.
  if (!entry.unset) {
    switch (valueType) {
      case MetadataValueType::Bytes: {
        const auto key = ReadEntryValue<std::uint32_t>(entry, kBytesEntryKeyOffset);
        // The index comes from the stored record rather than from a checked argument, so it is
        // bounded before it selects a buffer.
        if (key >= kClipMetadataKeyCount) return false;
        length = static_cast<std::size_t>(ReadEntryValue<std::uint64_t>(entry, kBytesEntrySizeOffset));
        address = data_[key].get();
        if (length > 0 && address == nullptr) return false;
        break;
      }
      case MetadataValueType::FixedString: {
        // The length is found by searching for the NUL; if there is none, it is capped at one less
        // than the field size.
        const void* nul = std::memchr(entry.value, 0, kFixedStringFieldSize);
        length = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - entry.value)
                     : kFixedStringFieldSize - 1;
        address = entry.value;
        break;
      }
      case MetadataValueType::String: {
        const auto key = static_cast<KtrxMetadataKey>(ReadEntryValue<std::uint32_t>(entry, kStringEntryKeyOffset));
        if (!strings_.Contains(key)) return false;
        length = ReadEntryValue<std::uint32_t>(entry, kMetadataEntryStringLengthOffset);
        if (length > kMaxClipStringLength) return false;
        // The slot's text has no terminating NUL, so readers must go by the returned length.
        address = strings_.At(key).data();
        break;
      }
      case MetadataValueType::U16:
      case MetadataValueType::S16:
      case MetadataValueType::U32:
      case MetadataValueType::S32:
      case MetadataValueType::Float32:
      case MetadataValueType::U32Pair:
      case MetadataValueType::Float32Pair:
        length = ScalarSize(valueType);
        address = entry.value;
        break;
      default:
        return false;
    }
  }
  if (data) *data = address;
  if (size) *size = length;
  return true;
}

}  // namespace kestrix
