#pragma once
// The bookkeeping of the built-in resource manager: the buffers it has handed
// out, the released ones it keeps for reuse, and their expiry. Entries come
// from a fixed pool of 64, so tracking never allocates; buffers handed out
// while 64 are tracked go to an overflow list, so that their release is still
// recognised. Not locked: the manager calls it under its own lock.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrix {

struct ResourceEntry {
  uint64_t context = 0;
  uint64_t commandQueue = 0;
  void* resource = nullptr;
  uint32_t sizeBytes = 0;
  uint32_t pipeline = 0;
  uint32_t usage = 0;
  uint32_t type = 0;
  int64_t timestamp = 0;  // steady-clock ns: when handed out or released
};

struct ResourceRequest {
  uint64_t context;
  uint64_t commandQueue;
  uint32_t sizeBytes;
  uint32_t type;
  uint32_t usage;
};

class ResourceCache {
 public:
  static constexpr size_t kCapacity = 64;
  static constexpr int64_t kExpiryNs = 3'000'000'000;

  explicit ResourceCache(uint32_t pipeline);

  // A cached buffer for the request, moved to the in-use list: the exact size
  // if cached, else the first one at most 10 % larger. Cached entries older
  // than the expiry are removed into `expired` either way. None while 64
  // buffers are in use.
  std::optional<ResourceEntry> TakeCached(const ResourceRequest& request, int64_t now,
                                          std::vector<ResourceEntry>& expired);

  // Records a buffer just allocated. When the pool is exhausted the oldest
  // cached entry is evicted into `evicted` to make room; with 64 in use the
  // buffer goes to the overflow list.
  void TrackAllocated(const ResourceRequest& request, void* resource, int64_t now,
                      std::optional<ResourceEntry>& evicted);

  enum class Release {
    Cached,       // now in the cached list
    FreeNow,      // handed out untracked: the caller frees it
    NotHandedOut  // unknown, or already released: refuse it
  };
  // `evicted` receives the oldest cached entry when the cached list was full.
  Release ReleaseHandedOut(uint64_t context, uint64_t commandQueue, void* resource,
                           uint32_t type, int64_t now, std::optional<ResourceEntry>& evicted);

  // Removes the oldest cached entry; none when the cache is empty.
  std::optional<ResourceEntry> EvictOldest();

  size_t InUseCount() const { return inUseCount_; }
  size_t CachedCount() const { return cachedCount_; }
  size_t OverflowCount() const { return overflow_.size(); }
  uint32_t Pipeline() const { return pipeline_; }

 private:
  ResourceEntry* TakeFromPool();
  void ReturnToPool(ResourceEntry* entry);
  static void RemoveAt(std::array<ResourceEntry*, kCapacity>& list, size_t& count, size_t index);
  void ExpireCached(int64_t now, std::vector<ResourceEntry>& expired);

  uint32_t pipeline_;
  std::array<ResourceEntry, kCapacity> pool_{};
  std::array<ResourceEntry*, kCapacity> free_{};
  size_t freeCount_ = 0;
  std::array<ResourceEntry*, kCapacity> inUse_{};  // in hand-out order
  size_t inUseCount_ = 0;
  std::array<ResourceEntry*, kCapacity> cached_{};  // oldest release first
  size_t cachedCount_ = 0;
  std::vector<ResourceEntry> overflow_;
};

}  // namespace kestrix
