#include "colour/colour_setup_cache.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "colour/colour_setup_builder.h"
#include "platform/process_object.h"

namespace kestrix {

struct PrivateColourSetup {
  ColourSetupCacheSlot slot;
  std::atomic<uint32_t> pins{1};
};

namespace {

bool SameBytes(const ColourSetupKey& a, const ColourSetupKey& b, size_t begin, size_t end) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  return std::memcmp(pa + begin, pb + begin, end - begin) == 0;
}

constexpr size_t kSettingsEnd = offsetof(ColourSetupKey, toneCurveContrast);
constexpr size_t kToneCurveEnd = offsetof(ColourSetupKey, reserved);
constexpr uint32_t kCustomGamma = 3;

}  // namespace

bool ColourSetupKeysMatch(const ColourSetupKey& a, const ColourSetupKey& b) {
  if (!SameBytes(a, b, 0, kSettingsEnd)) return false;
  if (a.gamma == kCustomGamma && !SameBytes(a, b, kSettingsEnd, kToneCurveEnd)) return false;
  return a.gamutCompressionEnable == b.gamutCompressionEnable;
}

uint64_t ColourSetupSerial(const ColourSetup* setup) {
  return reinterpret_cast<const ColourSetupCacheSlot*>(setup)->serial;
}

ColourSetupRef::ColourSetupRef(const ColourSetupRef& other) noexcept
    : slot_(other.slot_), pins_(other.pins_), owned_(other.owned_) {
  // The source already holds a pin, so the slot cannot be chosen for a rebuild meanwhile.
  if (pins_) pins_->fetch_add(1, std::memory_order_relaxed);
}

ColourSetupRef::ColourSetupRef(ColourSetupRef&& other) noexcept
    : slot_(other.slot_), pins_(other.pins_), owned_(other.owned_) {
  other.slot_ = nullptr;
  other.pins_ = nullptr;
  other.owned_ = nullptr;
}

ColourSetupRef& ColourSetupRef::operator=(ColourSetupRef other) noexcept {
  std::swap(slot_, other.slot_);
  std::swap(pins_, other.pins_);
  std::swap(owned_, other.owned_);
  return *this;
}

void ColourSetupRef::reset() noexcept {
  if (pins_) {
    // Release: our reads of the record happen before any rebuild of the slot.
    if (pins_->fetch_sub(1, std::memory_order_acq_rel) == 1 && owned_) delete owned_;
  }
  slot_ = nullptr;
  pins_ = nullptr;
  owned_ = nullptr;
}

ColourSetupCache::ColourSetupCache()
    : slots_(static_cast<ColourSetupCacheSlot*>(
          platform::AllocatePageAligned(sizeof(ColourSetupCacheSlot) * kSlotCount))) {
  std::memset(static_cast<void*>(slots_.get()), 0, sizeof(ColourSetupCacheSlot) * kSlotCount);
  for (int i = 0; i < kSlotCount; ++i) {
    slots_.get()[i].key = PlaceholderColourSetupKey();
    next_[i] = i + 1 < kSlotCount ? i + 1 : -1;
  }
  head_ = 0;
}

ColourSetupCache::~ColourSetupCache() = default;

ColourSetupRef ColourSetupCache::Get(const ColourSetupKey& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    LookupResult result = Lookup(key);
    if (!result.allPinned) return std::move(result.setup);
  }
  // Every slot is pinned by a reader: build a record of our own.
  return BuildPrivate(key);
}

ColourSetupRef ColourSetupCache::Pin(int slot) {
  pins_[slot].fetch_add(1, std::memory_order_relaxed);
  return ColourSetupRef(&slots_.get()[slot], &pins_[slot], nullptr);
}

// Called with the lock held.
ColourSetupCache::LookupResult ColourSetupCache::Lookup(const ColourSetupKey& key) {
  ColourSetupCacheSlot* slots = slots_.get();
  int prev = -1;
  int victim = -1;
  int victimPrev = -1;
  for (int i = head_; i >= 0; prev = i, i = next_[i]) {
    if (valid_[i] && ColourSetupKeysMatch(slots[i].key, key)) {
      if (prev >= 0) {
        next_[prev] = next_[i];
        next_[i] = head_;
        head_ = i;
      }
      return {Pin(i), false};
    }
    if (pins_[i].load(std::memory_order_acquire) == 0) {
      victim = i;
      victimPrev = prev;
    }
  }
  if (victim < 0) return {{}, true};

  // The slot is invalid from here until its build succeeds, so neither a
  // failed nor a throwing build leaves a half-written record to be found.
  ColourSetupCacheSlot& slot = slots[victim];
  valid_[victim] = false;
  slot.key = PlaceholderColourSetupKey();
  if (!BuildColourSetup(slot.setup, key)) return {};
  slot.key = key;
  slot.serial = nextSerial_.fetch_add(1, std::memory_order_relaxed);
  valid_[victim] = true;
  if (victimPrev >= 0) {
    next_[victimPrev] = next_[victim];
    next_[victim] = head_;
    head_ = victim;
  }
  return {Pin(victim), false};
}

ColourSetupRef ColourSetupCache::BuildPrivate(const ColourSetupKey& key) {
  auto record = std::make_unique<PrivateColourSetup>();
  if (!BuildColourSetup(record->slot.setup, key)) return {};
  record->slot.key = key;
  record->slot.serial = nextSerial_.fetch_add(1, std::memory_order_relaxed);
  PrivateColourSetup* owned = record.release();
  return ColourSetupRef(&owned->slot, &owned->pins, owned);
}

int ColourSetupCache::SlotIndexOf(const ColourSetup* setup) const {
  for (int i = 0; i < kSlotCount; ++i) {
    if (&slots_.get()[i].setup == setup) return i;
  }
  return -1;
}

std::array<int, ColourSetupCache::kSlotCount> ColourSetupCache::RecencyOrder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::array<int, kSlotCount> order{};
  int n = 0;
  for (int i = head_; i >= 0 && n < kSlotCount; i = next_[i]) order[n++] = i;
  return order;
}

ColourSetupRef GetColourSetup(const ColourSetupKey& key) {
  // Made on first use, so a failed allocation surfaces as std::bad_alloc to
  // that caller and is retried by the next instead of ending the process at load.
  static ProcessObject<ColourSetupCache> cache;
  return cache->Get(key);
}

}  // namespace kestrix
