/*
 * Tracks buffers by moving pointers to pooled entries between three lists: free, in use and
 * cached. A pool entry is on exactly one of them between calls, so their counts add up to 64.
 * TakeCached moves an entry from cached to in use, ReleaseHandedOut moves it back, and eviction or
 * expiry returns it to the free list. No buffer is freed here: entries that drop out go to the
 * caller, who must free them.
 */
#include "api/resource_cache.h"

#include <algorithm>

namespace kestrix {
namespace {

// A buffer is reused only for the same context, queue, type, usage and pipeline; size is judged
// separately.
bool SameOwner(const ResourceEntry& entry, const ResourceRequest& request, uint32_t pipeline) {
  return entry.context == request.context && entry.commandQueue == request.commandQueue &&
         entry.type == request.type && entry.usage == request.usage && entry.pipeline == pipeline;
}

// Up to 10 % larger. The product is taken in single precision and truncated,
// converted to a 64-bit integer so that no size can leave its range.
uint64_t ReuseTolerance(uint32_t sizeBytes) {
  // A request for 1000 bytes accepts cached buffers of up to 1100 bytes, but not 1101.
  return static_cast<uint64_t>(static_cast<float>(sizeBytes) * 1.1f);
}

}  // namespace

ResourceCache::ResourceCache(uint32_t pipeline) : pipeline_(pipeline) {
  // Filled in reverse because the list is used as a stack: the first entry taken is pool_[0].
  for (size_t i = 0; i < kCapacity; ++i) free_[i] = &pool_[kCapacity - 1 - i];
  freeCount_ = kCapacity;
}

ResourceEntry* ResourceCache::TakeFromPool() { return freeCount_ ? free_[--freeCount_] : nullptr; }

void ResourceCache::ReturnToPool(ResourceEntry* entry) {
  *entry = ResourceEntry{};
  free_[freeCount_++] = entry;
}

void ResourceCache::RemoveAt(std::array<ResourceEntry*, kCapacity>& list, size_t& count, size_t index) {
  // Closes the gap by shifting, not by swapping in the last element, because cached_ must stay
  // ordered by release time for eviction and expiry.
  std::copy(list.begin() + index + 1, list.begin() + count, list.begin() + index);
  --count;
}

std::optional<ResourceEntry> ResourceCache::EvictOldest() {
  if (cachedCount_ == 0) return std::nullopt;
  ResourceEntry* oldest = cached_[0];
  // Copied first, since ReturnToPool clears the entry.
  const ResourceEntry copy = *oldest;
  RemoveAt(cached_, cachedCount_, 0);
  ReturnToPool(oldest);
  return copy;
}

void ResourceCache::ExpireCached(int64_t now, std::vector<ResourceEntry>& expired) {
  while (cachedCount_ > 0 && cached_[0]->timestamp <= now - kExpiryNs) expired.push_back(*EvictOldest());
}

std::optional<ResourceEntry> ResourceCache::TakeCached(const ResourceRequest& request, int64_t now,
                                                       std::vector<ResourceEntry>& expired) {
  // With all 64 entries in use the cached list is empty, so there is nothing to find or to expire.
  if (inUseCount_ == kCapacity) return std::nullopt;
  const uint64_t tolerance = ReuseTolerance(request.sizeBytes);
  std::optional<size_t> found;
  for (size_t i = 0; i < cachedCount_; ++i) {
    const ResourceEntry& entry = *cached_[i];
    if (!SameOwner(entry, request, pipeline_)) continue;
    if (entry.sizeBytes == request.sizeBytes) {
      found = i;
      break;
    }
    // Remembers the first near fit but keeps looking, as an exact size further on replaces it.
    if (!found && entry.sizeBytes > request.sizeBytes && entry.sizeBytes <= tolerance) found = i;
  }
  std::optional<ResourceEntry> taken;
  if (found) {
    ResourceEntry* entry = cached_[*found];
    RemoveAt(cached_, cachedCount_, *found);
    entry->timestamp = now;
    inUse_[inUseCount_++] = entry;
    taken = *entry;
  }
  // Expiry runs after the search, so a matching buffer past its time is still reused instead of
  // freed.
  ExpireCached(now, expired);
  return taken;
}

void ResourceCache::TrackAllocated(const ResourceRequest& request, void* resource, int64_t now,
                                   std::optional<ResourceEntry>& evicted) {
  const ResourceEntry filled{request.context, request.commandQueue, resource, request.sizeBytes,
                             pipeline_,       request.usage,        request.type, now};
  if (inUseCount_ == kCapacity) {
    overflow_.push_back(filled);
    return;
  }
  // In-use entries number fewer than 64 here, so an empty free list means that something is
  // cached. The eviction therefore succeeds and TakeFromPool cannot return null.
  if (freeCount_ == 0) evicted = EvictOldest();
  ResourceEntry* entry = TakeFromPool();
  *entry = filled;
  inUse_[inUseCount_++] = entry;
}

ResourceCache::Release ResourceCache::ReleaseHandedOut(uint64_t context, uint64_t commandQueue,
                                                       void* resource, uint32_t type, int64_t now,
                                                       std::optional<ResourceEntry>& evicted) {
  for (size_t i = 0; i < inUseCount_; ++i) {
    ResourceEntry* entry = inUse_[i];
    if (entry->context != context || entry->commandQueue != commandQueue ||
        entry->resource != resource || entry->type != type)
      continue;
    if (cachedCount_ == kCapacity) evicted = EvictOldest();
    RemoveAt(inUse_, inUseCount_, i);
    entry->timestamp = now;
    // Appending with a fresh timestamp keeps the oldest release at the front.
    cached_[cachedCount_++] = entry;
    return Release::Cached;
  }
  for (auto it = overflow_.begin(); it != overflow_.end(); ++it) {
    if (it->context == context && it->commandQueue == commandQueue && it->resource == resource &&
        it->type == type) {
      overflow_.erase(it);
      return Release::FreeNow;
    }
  }
  return Release::NotHandedOut;
}

}  // namespace kestrix
