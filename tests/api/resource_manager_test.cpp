/*
 * Creates buffers through ResourceManager, gives them back and checks by address and by count
 * which of them are handed out again. The fixture holds a clock moved by hand and a CPU manager
 * that reads it, so expiry is tested without waiting. Its two helpers always pass a null context
 * and queue, which makes their buffers share one owner; tests about other owners call the manager
 * directly. Cases that need an empty cache or another pipeline build their own manager on the same
 * clock.
 */
#include "api/resource_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/memory.h"

namespace kestrix {
namespace {

// A clock the test moves by hand.
struct ManualClock {
  std::atomic<int64_t> now{1'000'000'000};
  SteadyClockSource Source() {
    // The returned source keeps a pointer to this clock, so the clock must outlive every manager
    // built with it.
    return [this] { return now.load(); };
  }
  void Advance(int64_t ns) { now += ns; }
};

// Takes over the reference that comes with a new manager and releases it at the end of the scope,
// also when an ASSERT leaves the test early.
struct ManagerRef {
  ResourceManager* manager;
  explicit ManagerRef(ResourceManager* m) : manager(m) {}
  ~ManagerRef() { manager->Release(); }
  ResourceManager* operator->() const { return manager; }
};

class ResourceManagerTest : public ::testing::Test {
 protected:
  // Declared before cpu on purpose: members are destroyed in reverse order, so the manager goes
  // while its clock still exists.
  ManualClock clock;
  ManagerRef cpu{new ResourceManager(kestrixPipelineCPU, nullptr, clock.Source())};

  // Uses EXPECT because ASSERT cannot appear in a function that returns a value. After a failed
  // creation the test goes on with whatever resource holds, null if nothing was written.
  void* Create(ULONG size, KestrixResourceUsage usage = kestrixResourceUsageReadCPUWriteCPU) {
    void* resource = nullptr;
    EXPECT_EQ(cpu->CreateResource(nullptr, nullptr, size, kestrixResourceTypeBufferCPU, usage, &resource), S_OK);
    return resource;
  }
  HRESULT Give(void* resource) {
    return cpu->ReleaseResource(nullptr, nullptr, resource, kestrixResourceTypeBufferCPU);
  }
};

TEST_F(ResourceManagerTest, ReleasedBufferServesTheNextRequestOfTheSameShape) {
  void* first = Create(8192);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % platform::PageSize(), 0u);
  std::memset(first, 0xAB, 8192);  // the whole request is writable
  EXPECT_EQ(Give(first), S_OK);
  EXPECT_EQ(cpu->CachedCount(), 1u);
  // The same address shows that the cached buffer was handed out, and the count below shows that
  // it left the cache when it did.
  EXPECT_EQ(Create(8192), first);
  EXPECT_EQ(cpu->CachedCount(), 0u);
  EXPECT_EQ(Give(first), S_OK);
}

TEST_F(ResourceManagerTest, ReuseAllowsTenPercentMoreTruncated) {
  struct Case {
    ULONG cached;
    ULONG requested;
    bool reused;
  };
  // For 1000 bytes the limit is 1000 + 100 = 1100, so 1100 is reused and 1101 is not. A buffer one
  // byte too small is never used.
  const Case cases[] = {{1100, 1000, true}, {1101, 1000, false}, {999, 1000, false}, {1000, 1000, true}};
  for (const Case& c : cases) {
    // A fresh manager for each case, so that a buffer cached by an earlier case cannot answer a
    // later one.
    ManagerRef manager{new ResourceManager(kestrixPipelineCPU, nullptr, clock.Source())};
    void* cached = nullptr;
    ASSERT_EQ(manager->CreateResource(nullptr, nullptr, c.cached, kestrixResourceTypeBufferCPU,
                                      kestrixResourceUsageReadCPUWriteCPU, &cached),
              S_OK);
    ASSERT_EQ(manager->ReleaseResource(nullptr, nullptr, cached, kestrixResourceTypeBufferCPU), S_OK);
    void* again = nullptr;
    ASSERT_EQ(manager->CreateResource(nullptr, nullptr, c.requested, kestrixResourceTypeBufferCPU,
                                      kestrixResourceUsageReadCPUWriteCPU, &again),
              S_OK);
    // Addresses are enough to tell the cases apart: a buffer that was not reused is still held by
    // the cache, so the allocator cannot return its address for the new one.
    EXPECT_EQ(again == cached, c.reused) << c.cached << " for " << c.requested;
    manager->ReleaseResource(nullptr, nullptr, again, kestrixResourceTypeBufferCPU);
  }
}

TEST_F(ResourceManagerTest, AnExactSizeIsPreferredOverAnOlderLargerOne) {
  void* larger = Create(1050);
  void* exact = Create(1000);
  // The larger buffer goes back first and, at 1050, is within the 1100 allowed for 1000. A search
  // that took the first or oldest fit would return it.
  Give(larger);
  Give(exact);
  EXPECT_EQ(Create(1000), exact);
  Give(exact);
}

TEST_F(ResourceManagerTest, OtherOwnersDoNotShareBuffers) {
  void* buffer = Create(4096);
  Give(buffer);
  void* other = nullptr;
  // Its address serves as a context different from null. Size, type and usage equal those of the
  // cached buffer, so the owner alone prevents reuse.
  int context = 0;
  ASSERT_EQ(cpu->CreateResource(&context, nullptr, 4096, kestrixResourceTypeBufferCPU,
                                kestrixResourceUsageReadCPUWriteCPU, &other),
            S_OK);
  EXPECT_NE(other, buffer);
  EXPECT_EQ(cpu->ReleaseResource(&context, nullptr, other, kestrixResourceTypeBufferCPU), S_OK);
}

TEST_F(ResourceManagerTest, CachedBuffersExpireAfterThreeSeconds) {
  void* old = Create(4096);
  Give(old);
  clock.Advance(ResourceCache::kExpiryNs - 1);
  // At one nanosecond short of the limit the old buffer must still be cached.
  void* other = Create(100'000);  // a request that reuses nothing still expires
  EXPECT_EQ(cpu->CachedCount(), 1u);
  clock.Advance(1);
  // The age is now exactly the limit, which already counts as expired. The buffer in other is in
  // use and does not enter the count.
  void* third = Create(200'000);
  EXPECT_EQ(cpu->CachedCount(), 0u);
  Give(other);
  Give(third);
}

TEST_F(ResourceManagerTest, ACpuBufferForTheGpuEmptiesTheCacheAndFails) {
  // The sizes are 4096, 8192 and 12288. Each request is larger than everything cached so far, so
  // none is reused and three entries build up.
  for (int i = 0; i < 3; ++i) Give(Create(4096 * (i + 1)));
  ASSERT_EQ(cpu->CachedCount(), 3u);
  void* resource = reinterpret_cast<void*>(1);
  // A cached buffer of this very size does not serve the request, as it was made for another
  // usage.
  EXPECT_EQ(cpu->CreateResource(nullptr, nullptr, 4096, kestrixResourceTypeBufferCPU,
                                kestrixResourceUsageReadGPUWriteGPU, &resource),
            E_OUTOFMEMORY);
  EXPECT_EQ(cpu->CachedCount(), 0u);
}

TEST_F(ResourceManagerTest, ArgumentsAreChecked) {
  void* resource = nullptr;
  EXPECT_EQ(cpu->CreateResource(nullptr, nullptr, 16, kestrixResourceTypeBufferCPU,
                                kestrixResourceUsageReadCPUWriteCPU, nullptr),
            E_POINTER);
  EXPECT_EQ(cpu->CreateResource(nullptr, nullptr, 16, kestrixResourceTypeBufferCUDA,
                                kestrixResourceUsageReadCPUWriteCPU, &resource),
            E_INVALIDARG);
  // Giving back null succeeds and does nothing, as with free().
  EXPECT_EQ(cpu->ReleaseResource(nullptr, nullptr, nullptr, kestrixResourceTypeBufferCPU), S_OK);
  void* host = nullptr;
  int block = 0;
  // A CPU buffer is its own host pointer. The block was never created by the manager, so this call
  // does not ask for a tracked buffer as ReleaseResource() does.
  EXPECT_EQ(cpu->GetResourceHostPointer(nullptr, nullptr, &block, kestrixResourceTypeBufferCPU, &host), S_OK);
  EXPECT_EQ(host, &block);
  EXPECT_EQ(cpu->GetResourceHostPointer(nullptr, nullptr, &block, kestrixResourceTypeBufferMetal, &host),
            E_INVALIDARG);
  EXPECT_EQ(cpu->GetResourceHostPointer(nullptr, nullptr, nullptr, kestrixResourceTypeBufferCPU, &host), E_POINTER);
}

TEST_F(ResourceManagerTest, OnlyBuffersItHandedOutAreTakenBack) {
  void* buffer = Create(4096);
  ASSERT_EQ(Give(buffer), S_OK);
  // Released once already: freeing it now would free what the cache holds.
  EXPECT_EQ(Give(buffer), E_INVALIDARG);
  EXPECT_EQ(cpu->CachedCount(), 1u);
  // Never handed out: not this manager's to free.
  std::vector<unsigned char> foreign(64);
  EXPECT_EQ(Give(foreign.data()), E_INVALIDARG);
  // The two refused releases left the cached entry intact, and it can still be handed out.
  EXPECT_EQ(Create(4096), buffer);
  Give(buffer);
}

TEST_F(ResourceManagerTest, BuffersBeyondTheTrackedOnesAreStillFreedOnRelease) {
  std::vector<void*> held;
  // Nothing is given back inside the loop, so each call makes a new buffer and the tracked pool
  // fills up.
  for (size_t i = 0; i < ResourceCache::kCapacity; ++i) held.push_back(Create(4096));
  EXPECT_EQ(cpu->InUseCount(), ResourceCache::kCapacity);
  void* untracked = Create(4096);
  ASSERT_NE(untracked, nullptr);
  EXPECT_EQ(Give(untracked), S_OK);  // freed at once (LeakSanitizer would see it otherwise)
  // The extra buffer was not put in the cache, and a second release of it is refused because it is
  // no longer known.
  EXPECT_EQ(cpu->CachedCount(), 0u);
  EXPECT_EQ(Give(untracked), E_INVALIDARG);
  for (void* buffer : held) EXPECT_EQ(Give(buffer), S_OK);
  EXPECT_EQ(cpu->CachedCount(), ResourceCache::kCapacity);
}

TEST_F(ResourceManagerTest, CopyCombinations) {
  std::vector<unsigned char> source(8192, 7), destination(8192, 0);
  struct Case {
    uint32_t pipeline;
    KestrixResourceType from;
    KestrixResourceType to;
    uint32_t async;
    ULONG size;
    HRESULT expected;
  };
  // The rows also fix the order of the checks. Between CPU and CUDA a size of 100 is refused as an
  // argument, while 4096 gets as far as the missing services and ends in E_FAIL. From CUDA to CUDA
  // even 100 gets that far.
  const Case cases[] = {
      {kestrixPipelineCPU, kestrixResourceTypeBufferCPU, kestrixResourceTypeBufferCPU, 0, 100, S_OK},
      {kestrixPipelineCPU, kestrixResourceTypeBufferCPU, kestrixResourceTypeBufferCPU, 1, 100, E_NOTIMPL},
      {kestrixPipelineCPU, kestrixResourceTypeBufferCPU, kestrixResourceTypeBufferCPU, 0, 0, E_INVALIDARG},
      {kestrixPipelineCPU, kestrixResourceTypeBufferCUDA, kestrixResourceTypeBufferCPU, 0, 100, E_INVALIDARG},
      {kestrixPipelineCPU, kestrixResourceTypeBufferCPU, kestrixResourceTypeBufferCUDA, 0, 4096, E_NOTIMPL},
      // A GPU pipeline's manager without services.
      {kestrixPipelineCUDA, kestrixResourceTypeBufferCUDA, kestrixResourceTypeBufferCUDA, 0, 100, E_FAIL},
      {kestrixPipelineCUDA, kestrixResourceTypeBufferCPU, kestrixResourceTypeBufferCUDA, 0, 100, E_INVALIDARG},
      {kestrixPipelineCUDA, kestrixResourceTypeBufferCPU, kestrixResourceTypeBufferCUDA, 0, 4096, E_FAIL},
      {kestrixPipelineCUDA, kestrixResourceTypeBufferMetal, kestrixResourceTypeBufferCPU, 0, 4096, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    ManagerRef manager{new ResourceManager(c.pipeline, nullptr, clock.Source())};
    EXPECT_EQ(manager->CopyResource(nullptr, nullptr, source.data(), c.from, destination.data(), c.to, c.size,
                                    c.async),
              c.expected)
        << c.from << " -> " << c.to << " size " << c.size;
  }
  // All cases share one destination, and only the first may write to it. Bytes 0 to 99 hold the
  // copy; byte 100 would be 7 if the copy had run too far or one of the 4096-byte cases had
  // written.
  EXPECT_EQ(destination[99], 7);
  EXPECT_EQ(destination[100], 0);
  EXPECT_EQ(cpu->CopyResource(nullptr, nullptr, nullptr, kestrixResourceTypeBufferCPU, destination.data(),
                              kestrixResourceTypeBufferCPU, 1, 0),
            E_POINTER);
}

TEST_F(ResourceManagerTest, EvictAllFreesTheCache) {
  // The 4096-byte buffer is too small for the second request, so two entries are cached when
  // EvictAll() runs.
  Give(Create(4096));
  Give(Create(8192));
  cpu->EvictAll();
  EXPECT_EQ(cpu->CachedCount(), 0u);
}

}  // namespace
}  // namespace kestrix
