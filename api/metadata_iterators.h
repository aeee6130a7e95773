#pragma once
// IKestrixMetadataIterator over a clip's keys (the movie's values with the
// sidecar's overrides, read under the clip's reader lock at each step) and
// over a copy of one frame's per-frame record.
#include <atomic>
#include <cstdint>
#include <optional>

#include "api/com_ref.h"
#include "KestrixAPI.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/per_frame_record.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class Clip;

// Filter 2 passes every key, filter 1 the keys without the private flag,
// anything else none.
bool KeyPassesFilter(std::uint32_t filter, bool isPrivate) noexcept;

// Walks an iterator to the key named `key` (UTF-16) and reads its value;
// answers `notFound` when no key has that name. Throws as the iterator does.
HRESULT FindMetadataValue(IKestrixMetadataIterator& it, BSTR key, VARIANT* value, HRESULT notFound);

class ClipMetadataIterator final : CountedObject, public IKestrixMetadataIterator {
 public:
  // Loads the sidecar if needed; throws when the walk cannot start.
  static ComRef<ClipMetadataIterator> Create(Clip& clip, std::uint32_t filter);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next() override;
  HRESULT GetKey(BSTR* key) override;
  HRESULT GetData(VARIANT* value) override;

 private:
  ClipMetadataIterator(Clip& clip, std::uint32_t filter);
  ~ClipMetadataIterator();
  // With the reader lock held: advances to the next key that passes.
  void AdvanceToPassingKey();

  std::atomic<std::uint32_t> refs_{1};
  Clip& clip_;
  std::uint32_t filter_;
  std::optional<KtrxMetadataIterator> cursor_;
};

class FrameMetadataIterator final : CountedObject, public IKestrixMetadataIterator {
 public:
  static ComRef<FrameMetadataIterator> Create(const PerFrameMetadataRecord& record, std::uint32_t filter);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next() override;
  HRESULT GetKey(BSTR* key) override;
  HRESULT GetData(VARIANT* value) override;

 private:
  FrameMetadataIterator(const PerFrameMetadataRecord& record, std::uint32_t filter);
  ~FrameMetadataIterator() = default;
  void AdvanceToPassingKey();

  std::atomic<std::uint32_t> refs_{1};
  std::uint32_t filter_;
  PerFrameMetadataIterator cursor_;
};

}  // namespace kestrix::api
