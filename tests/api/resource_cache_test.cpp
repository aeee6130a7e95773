// The bookkeeping of the built-in resource manager, without allocating: the
// reuse rule, expiry, the fixed pool and the overflow list.
#include "api/resource_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrix {
namespace {

constexpr uint32_t kCpu = 0x63707562;  // 'cpub'

// Only the size varies, so in these tests a cache hit or miss is decided by size and time alone.
ResourceRequest Request(uint32_t size) { return {0, 0, size, kCpu, 0x72637763}; }

// Made-up addresses, distinct and non-null from n = 1 on. The cache is expected to compare them,
// not to read through them.
void* Token(uintptr_t n) { return reinterpret_cast<void*>(n * 64); }

TEST(ResourceCache, ReleasedEntriesAreReusedByTheRuleAndExpire) {
  ResourceCache cache(kCpu);
  std::optional<ResourceEntry> evicted;
  std::vector<ResourceEntry> expired;
  cache.TrackAllocated(Request(1100), Token(1), 0, evicted);
  ASSERT_EQ(cache.ReleaseHandedOut(0, 0, Token(1), kCpu, 10, evicted), ResourceCache::Release::Cached);
  // A request for 999 accepts at most 999 + 99 = 1098 bytes, so the 1100-byte entry is too large
  // for it. A request for 1000 accepts exactly 1100.
  EXPECT_FALSE(cache.TakeCached(Request(999), 20, expired));   // smaller than asked
  EXPECT_TRUE(expired.empty());
  const auto taken = cache.TakeCached(Request(1000), 20, expired);  // within 10 %
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->resource, Token(1));
  EXPECT_EQ(cache.InUseCount(), 1u);
  ASSERT_EQ(cache.ReleaseHandedOut(0, 0, Token(1), kCpu, 30, evicted), ResourceCache::Release::Cached);
  // The age counts from the latest release, at 30, not from the allocation at 0. A request for
  // 2000 can never take the 1100-byte entry, so only expiry can remove it.
  EXPECT_FALSE(cache.TakeCached(Request(2000), 30 + ResourceCache::kExpiryNs - 1, expired));
  EXPECT_TRUE(expired.empty());
  EXPECT_FALSE(cache.TakeCached(Request(2000), 30 + ResourceCache::kExpiryNs, expired));
  // The cache frees nothing itself: expired entries leave through this vector, and the caller has
  // to free them.
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].resource, Token(1));
  EXPECT_EQ(cache.CachedCount(), 0u);
}

TEST(ResourceCache, ReleasesOfUnknownOrCachedBuffersAreRefused) {
  ResourceCache cache(kCpu);
  std::optional<ResourceEntry> evicted;
  cache.TrackAllocated(Request(64), Token(1), 0, evicted);
  EXPECT_EQ(cache.ReleaseHandedOut(0, 0, Token(2), kCpu, 1, evicted), ResourceCache::Release::NotHandedOut);
  // The resource is right but the first owner value differs from the one it was tracked with, so
  // all of them must match.
  EXPECT_EQ(cache.ReleaseHandedOut(1, 0, Token(1), kCpu, 1, evicted), ResourceCache::Release::NotHandedOut);
  EXPECT_EQ(cache.ReleaseHandedOut(0, 0, Token(1), kCpu, 1, evicted), ResourceCache::Release::Cached);
  EXPECT_EQ(cache.ReleaseHandedOut(0, 0, Token(1), kCpu, 1, evicted), ResourceCache::Release::NotHandedOut);
}

TEST(ResourceCache, BeyondSixtyFourInUseBuffersGoToTheOverflowList) {
  ResourceCache cache(kCpu);
  std::optional<ResourceEntry> evicted;
  for (uintptr_t i = 1; i <= ResourceCache::kCapacity + 2; ++i) cache.TrackAllocated(Request(64), Token(i), 0, evicted);
  // Entries in use are never pushed out to make room; the two extra ones went to the overflow
  // list.
  EXPECT_FALSE(evicted);
  EXPECT_EQ(cache.InUseCount(), ResourceCache::kCapacity);
  EXPECT_EQ(cache.OverflowCount(), 2u);
  std::vector<ResourceEntry> expired;
  EXPECT_FALSE(cache.TakeCached(Request(64), 0, expired));  // no room to track a hit
  // Token 65 is the first on the overflow list. FreeNow drops it from the list and leaves the
  // freeing to the caller, so the same release fails the second time.
  EXPECT_EQ(cache.ReleaseHandedOut(0, 0, Token(ResourceCache::kCapacity + 1), kCpu, 1, evicted),
            ResourceCache::Release::FreeNow);
  EXPECT_EQ(cache.ReleaseHandedOut(0, 0, Token(ResourceCache::kCapacity + 1), kCpu, 1, evicted),
            ResourceCache::Release::NotHandedOut);
  EXPECT_EQ(cache.OverflowCount(), 1u);
}

TEST(ResourceCache, AFullPoolEvictsTheOldestCachedEntry) {
  ResourceCache cache(kCpu);
  std::optional<ResourceEntry> evicted;
  for (uintptr_t i = 1; i <= ResourceCache::kCapacity; ++i) cache.TrackAllocated(Request(64), Token(i), 0, evicted);
  // The release times rise with i, which makes Token(1) the oldest cached entry and the one to be
  // evicted.
  for (uintptr_t i = 1; i <= ResourceCache::kCapacity; ++i)
    ASSERT_EQ(cache.ReleaseHandedOut(0, 0, Token(i), kCpu, static_cast<int64_t>(i), evicted),
              ResourceCache::Release::Cached);
  EXPECT_EQ(cache.CachedCount(), ResourceCache::kCapacity);
  cache.TrackAllocated(Request(128), Token(100), 100, evicted);
  ASSERT_TRUE(evicted);
  EXPECT_EQ(evicted->resource, Token(1));
  // The new buffer took the evicted slot: 63 cached and 1 in use fill the pool of 64.
  EXPECT_EQ(cache.CachedCount(), ResourceCache::kCapacity - 1);
  EXPECT_EQ(cache.InUseCount(), 1u);
}

}  // namespace
}  // namespace kestrix
