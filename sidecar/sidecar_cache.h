#pragma once
// Every sidecar value of one clip: a value per clip key, a timeline of runs per
// per-frame key, a fixed text slot per clip string key and a separately
// allocated buffer per byte-string value. The holder edits it, the read
// handlers fill it through the parse delegate, the writer walks it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "colour/camera_model.h"
#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"
#include "movie/metadata_validators.h"
#include "sidecar/sidecar_fixed_vector.h"
#include "sidecar/sidecar_parse_delegate.h"
#include "sidecar/sidecar_timeline.h"

namespace kestrix {

// Where String and Bytes entries keep their references inside the value field.
inline constexpr std::size_t kStringEntryKeyOffset = 0;
inline constexpr std::size_t kBytesEntrySizeOffset = 0;
inline constexpr std::size_t kBytesEntryKeyOffset = 8;

// A clip value record: frame 0; unset without data. False for a type clip
// values cannot hold (S32, FixedString, anything unknown) and for data shorter
// than the type's scalar.
bool MakeClipRecord(KtrxMetadataKey key, MetadataValueType valueType, const void* data, std::size_t size,
                    MetadataEntry& out) noexcept;
// A per-frame run record starting at frameIndex. False for Bytes, S32, String,
// unknown types, short scalar data and a FixedString of 24 bytes or more.
bool MakePerFrameRecord(std::uint64_t frameIndex, MetadataValueType valueType, const void* data, std::size_t size,
                        MetadataEntry& out) noexcept;

class KtrxSidecarCache : public KtrxSidecarParseDelegate {
 public:
  using tStringStorage = std::array<char, kMaxClipStringLength>;

  explicit KtrxSidecarCache(const CameraModel& camera) : camera_(camera) {}
  ~KtrxSidecarCache() override = default;
  KtrxSidecarCache(const KtrxSidecarCache&) = delete;
  KtrxSidecarCache& operator=(const KtrxSidecarCache&) = delete;

  // Parse delegate.
  bool IsClipKeyUnset(KtrxMetadataKey key) override { return !clipValues_.Contains(key); }
  bool SetClipValue(KtrxMetadataKey key, const MetadataEntry& entry, const void* data, std::size_t size) override {
    return StoreClipValue(key, entry, data, size);
  }
  bool IsPerFrameKeyUnset(KtrxMetadataPerFrameKey key) override { return !timelines_.Contains(key); }
  bool SetPerFrameValue(KtrxMetadataPerFrameKey key, const MetadataEntry& entry) override {
    return SetPerFrameValueMerge(key, entry, true);
  }
  bool EndSection() override { return true; }

  // Refuses keys that are not user-editable or not allowed for the camera, an
  // invalid camera, and strings longer than a slot. Throws std::bad_alloc when
  // a byte buffer cannot be had (nothing changes then).
  bool StoreClipValue(KtrxMetadataKey key, const MetadataEntry& entry, const void* data, std::size_t size);
  bool SetPerFrameValueMerge(KtrxMetadataPerFrameKey key, const MetadataEntry& entry, bool merge);

  // Puts the runs of every timeline in place (see KtrxSidecarTimeline).
  void SettleTimelines() noexcept;

  // Frees the byte buffers and forgets every clip value and timeline.
  void Clear() noexcept;
  // A cache of its own holding the same values (what a save writes while
  // this one goes on taking edits). Throws std::bad_alloc.
  std::unique_ptr<KtrxSidecarCache> Copy() const;
  // Makes the key's entry a present Bytes value of `size` bytes (contents
  // unspecified when the size changes) and returns its buffer (null for 0).
  // Throws std::bad_alloc; the entry is unchanged then.
  std::uint8_t* ResizeClipData(KtrxMetadataKey key, std::uint64_t size);

  // The address and size of an entry's value as the given type. Unset: null
  // and 0. False for a String whose slot holds no text and for unknown types.
  bool GetEntryBytes(const MetadataEntry& entry, MetadataValueType valueType, const void** data,
                     std::size_t* size) const noexcept;
  bool GetEntrySize(const MetadataEntry& entry, MetadataValueType valueType, std::size_t* size) const noexcept {
    return GetEntryBytes(entry, valueType, nullptr, size);
  }

  // Null when the key holds no clip value (or is outside the table).
  const MetadataEntry* FindClipValue(KtrxMetadataKey key) const noexcept {
    return clipValues_.Contains(key) ? &clipValues_.At(key) : nullptr;
  }
  // Null when the key has no timeline.
  const KtrxSidecarTimeline* FindTimeline(KtrxMetadataPerFrameKey key) const noexcept {
    return timelines_.Contains(key) ? &timelines_.At(key) : nullptr;
  }
  const std::uint8_t* ClipData(KtrxMetadataKey key) const noexcept {
    const auto index = static_cast<std::size_t>(key);
    return index < kClipMetadataKeyCount ? data_[index].get() : nullptr;
  }
  const CameraModel& Camera() const noexcept { return camera_; }

 private:
  // Present Bytes entry of the key with a buffer of exactly `size` bytes.
  std::uint8_t* SizeBuffer(KtrxMetadataKey key, std::uint64_t size);

  CameraModel camera_;
  KtrxSidecarFixedVector<KtrxMetadataKey, MetadataEntry, kClipMetadataKeyCount> clipValues_;
  KtrxSidecarFixedVector<KtrxMetadataPerFrameKey, KtrxSidecarTimeline, kPerFrameMetadataKeyCount> timelines_;
  KtrxSidecarFixedVector<KtrxMetadataKey, tStringStorage, kClipMetadataKeyCount> strings_;
  std::array<std::unique_ptr<std::uint8_t[]>, kClipMetadataKeyCount> data_;
};

}  // namespace kestrix
