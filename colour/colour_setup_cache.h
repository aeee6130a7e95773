#pragma once
// The process-wide store of the 32 most recently used colour set-ups.
//
// A record is handed out through a ColourSetupRef, which pins its slot: a
// pinned slot is never rebuilt, so a reader may keep using the record after
// the cache lock is released for as long as it holds the reference. When
// every slot is pinned, a miss builds a private record that lives as long as
// its references.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "api/frame_state.h"
#include "colour/colour_setup.h"
#include "platform/memory.h"

namespace kestrix {

// A slot as consumers see it: the record, then the serial of its build, then its key.
struct ColourSetupCacheSlot {
  ColourSetup setup;
  uint64_t serial;
  ColourSetupKey key;
};
static_assert(sizeof(ColourSetupCacheSlot) == 262408);
static_assert(offsetof(ColourSetupCacheSlot, setup) == 0);
static_assert(offsetof(ColourSetupCacheSlot, serial) == 262320);
static_assert(offsetof(ColourSetupCacheSlot, key) == 262328);

// Two keys select the same record: every field that influences the build is
// bitwise equal (so a NaN only matches itself); the tone-curve fields count
// only for the custom gamma.
bool ColourSetupKeysMatch(const ColourSetupKey& a, const ColourSetupKey& b);

// The build stamp stored behind a record handed out by the cache.
uint64_t ColourSetupSerial(const ColourSetup* setup);

struct PrivateColourSetup;

class ColourSetupRef {
 public:
  ColourSetupRef() noexcept = default;
  ColourSetupRef(const ColourSetupRef& other) noexcept;
  ColourSetupRef(ColourSetupRef&& other) noexcept;
  ColourSetupRef& operator=(ColourSetupRef other) noexcept;
  ~ColourSetupRef() { reset(); }

  const ColourSetup* get() const noexcept { return slot_ ? &slot_->setup : nullptr; }
  const ColourSetup& operator*() const noexcept { return slot_->setup; }
  const ColourSetup* operator->() const noexcept { return &slot_->setup; }
  explicit operator bool() const noexcept { return slot_ != nullptr; }
  uint64_t serial() const noexcept { return slot_ ? slot_->serial : 0; }
  void reset() noexcept;

 private:
  friend class ColourSetupCache;
  ColourSetupRef(const ColourSetupCacheSlot* slot, std::atomic<uint32_t>* pins,
                 PrivateColourSetup* owned) noexcept
      : slot_(slot), pins_(pins), owned_(owned) {}

  const ColourSetupCacheSlot* slot_ = nullptr;
  std::atomic<uint32_t>* pins_ = nullptr;
  PrivateColourSetup* owned_ = nullptr;  // set for a record built outside the slots
};

class ColourSetupCache {
 public:
  static constexpr int kSlotCount = 32;

  ColourSetupCache();  // throws std::bad_alloc
  ~ColourSetupCache();
  ColourSetupCache(const ColourSetupCache&) = delete;
  ColourSetupCache& operator=(const ColourSetupCache&) = delete;

  // The record for `key`, built on a miss; empty when the key cannot be built.
  ColourSetupRef Get(const ColourSetupKey& key);

  // The slot holding `setup`, or -1 for a record outside the slots.
  int SlotIndexOf(const ColourSetup* setup) const;
  // Slots from most to least recently used.
  std::array<int, kSlotCount> RecencyOrder() const;

 private:
  struct LookupResult {
    ColourSetupRef setup;
    bool allPinned = false;  // no slot was free to rebuild
  };
  LookupResult Lookup(const ColourSetupKey& key);
  ColourSetupRef Pin(int slot);
  ColourSetupRef BuildPrivate(const ColourSetupKey& key);

  platform::PageAlignedPtr<ColourSetupCacheSlot> slots_;
  std::array<int32_t, kSlotCount> next_{};
  int32_t head_ = 0;
  std::array<bool, kSlotCount> valid_{};
  std::array<std::atomic<uint32_t>, kSlotCount> pins_{};
  std::atomic<uint64_t> nextSerial_{1};
  mutable std::mutex mutex_;
};

// The record for `key` from the process-wide cache; empty when the key
// cannot be built. Keep the reference for as long as the record is read.
ColourSetupRef GetColourSetup(const ColourSetupKey& key);

}  // namespace kestrix
