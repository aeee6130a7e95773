/*
 * Hands out CPU and pipeline buffers, reusing released ones through the cache before allocating.
 * CreateResource looks in the cache, then allocates, evicting cached buffers one at a time while
 * allocation fails, and finally records the new buffer. ReleaseResource either returns a buffer to
 * the cache or frees it at once. lock_ guards the cache, while new allocations run outside it;
 * Allocate and Free choose between page-aligned memory and the pipeline services by buffer type.
 */
#include "api/resource_manager.h"

#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "jobs/plugins/pipeline_services.h"
#include "platform/memory.h"

namespace kestrix {
namespace {

// The cache holds contexts and queues as plain numbers, which it only compares; Pointer turns them
// back for the services.
uint64_t Handle(void* pointer) { return reinterpret_cast<uint64_t>(pointer); }
void* Pointer(uint64_t handle) { return reinterpret_cast<void*>(handle); }

}  // namespace

// A steady clock keeps changes to the system time from expiring cached buffers early or late.
int64_t SteadyClockNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t PipelineBufferType(uint32_t pipeline) {
  switch (pipeline) {
    case kestrixPipelineMetal: return kestrixResourceTypeBufferMetal;
    case kestrixPipelineCUDA: return kestrixResourceTypeBufferCUDA;
    case kestrixPipelineOpenCL: return kestrixResourceTypeBufferOpenCL;
    case kestrixPipelineRef: return kestrixResourceTypeBufferRef;
    case kestrixPipelineHalide: return kestrixResourceTypeBufferHalide;
    default: return kestrixResourceTypeBufferCPU;
  }
}

ResourceManager::ResourceManager(uint32_t pipeline, PipelineServices* services, SteadyClockSource clock)
    : services_(services), clock_(std::move(clock)), cache_(pipeline) {}

// Cached pipeline buffers are freed through services_, so the services must outlive the manager.
// Buffers still handed out are not touched.
ResourceManager::~ResourceManager() { EvictAll(); }

HRESULT ResourceManager::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixResourceManager) {
    *object = static_cast<IKestrixResourceManager*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ResourceManager::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ResourceManager::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

// CPU buffers go with every pipeline, other types only with their own: a CUDA manager accepts CPU
// and CUDA buffers and refuses Metal ones.
bool ResourceManager::IsTypeAllowed(uint32_t type) const {
  if (type == kestrixResourceTypeBufferCPU) return true;
  const uint32_t own = PipelineBufferType(Pipeline());
  return own != kestrixResourceTypeBufferCPU && type == own;
}

size_t ResourceManager::CachedCount() const {
  std::lock_guard guard(lock_);
  return cache_.CachedCount();
}

size_t ResourceManager::InUseCount() const {
  std::lock_guard guard(lock_);
  return cache_.InUseCount();
}

void* ResourceManager::Allocate(const ResourceRequest& request) {
  if (request.type == kestrixResourceTypeBufferCPU) {
    if (request.usage != kestrixResourceUsageReadCPUWriteCPU) return nullptr;
    // Failure is reported as null for both kinds of buffer, so that CreateResource can evict and
    // try again.
    try {
      return platform::AllocatePageAligned(request.sizeBytes);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  if (!services_) return nullptr;
  return services_->AllocateBuffer(Pointer(request.context), Pointer(request.commandQueue),
                                   request.sizeBytes, request.usage);
}

// Reads only the type, handles and pointer, so callers may pass an entry whose size and usage are
// zero.
void ResourceManager::Free(const ResourceEntry& entry) {
  if (entry.type == kestrixResourceTypeBufferCPU) {
    platform::FreePageAligned(entry.resource);
  } else if (services_) {
    services_->ReleaseBuffer(Pointer(entry.context), Pointer(entry.commandQueue), entry.resource);
  }
}

HRESULT ResourceManager::CreateResource(void* context, void* commandQueue, uint64_t sizeBytes,
                                        KestrixResourceType type, KestrixResourceUsage usage,
                                        void** resource) {
  if (!resource) return E_POINTER;
  if (!IsTypeAllowed(type)) return E_INVALIDARG;
  // Sizes are tracked as 32-bit values, as every buffer of a job is.
  if (sizeBytes > UINT32_MAX) return E_INVALIDARG;
  const ResourceRequest request{Handle(context), Handle(commandQueue), static_cast<uint32_t>(sizeBytes), type, usage};
  std::vector<ResourceEntry> expired;
  std::optional<ResourceEntry> hit;
  {
    std::lock_guard guard(lock_);
    // Expired buffers come back on a hit as well as on a miss, and have already left the cache, so
    // they must be freed here.
    hit = cache_.TakeCached(request, clock_(), expired);
    for (const ResourceEntry& entry : expired) Free(entry);
  }
  if (hit) {
    *resource = hit->resource;
    return S_OK;
  }
  void* allocated = Allocate(request);
  // Each failed attempt gives up the oldest cached buffer and tries again, until allocation
  // succeeds or the cache is empty. The lock is dropped before each new attempt.
  while (!allocated) {
    {
      std::lock_guard guard(lock_);
      const std::optional<ResourceEntry> evicted = cache_.EvictOldest();
      if (!evicted) return E_OUTOFMEMORY;
      Free(*evicted);
    }
    allocated = Allocate(request);
  }
  std::optional<ResourceEntry> evicted;
  try {
    std::lock_guard guard(lock_);
    // Other threads may have changed the lists since the lookup, so the cache decides anew whether
    // to use a pool entry, evict one or go to the overflow list.
    cache_.TrackAllocated(request, allocated, clock_(), evicted);
    if (evicted) Free(*evicted);
  } catch (const std::bad_alloc&) {
    // The overflow list could not grow: a buffer nobody could give back.
    Free(ResourceEntry{request.context, request.commandQueue, allocated, request.sizeBytes, Pipeline(), usage, type, 0});
    return E_OUTOFMEMORY;
  }
  *resource = allocated;
  return S_OK;
}

HRESULT ResourceManager::ReleaseResource(void* context, void* commandQueue, void* resource,
                                         KestrixResourceType type) {
  // Releasing null succeeds and does nothing, like free().
  if (!resource) return S_OK;
  if (!IsTypeAllowed(type)) return E_INVALIDARG;
  ResourceCache::Release outcome;
  {
    std::lock_guard guard(lock_);
    std::optional<ResourceEntry> evicted;
    // The context, queue, pointer and type must all equal those given at creation, or the buffer
    // is not recognised.
    outcome = cache_.ReleaseHandedOut(Handle(context), Handle(commandQueue), resource, type, clock_(), evicted);
    if (evicted) Free(*evicted);
  }
  switch (outcome) {
    case ResourceCache::Release::Cached: return S_OK;
    // A second release in a row ends here, because the first one took the buffer off the in-use
    // list.
    case ResourceCache::Release::NotHandedOut: return E_INVALIDARG;
    case ResourceCache::Release::FreeNow: break;
  }
  if (type != kestrixResourceTypeBufferCPU && !services_) return E_UNEXPECTED;
  // Only overflow buffers get this far. They were never given a pool entry, so they cannot be
  // cached and are freed immediately.
  Free(ResourceEntry{Handle(context), Handle(commandQueue), resource, 0, Pipeline(), 0, type, 0});
  return S_OK;
}

// Copies between equal types use memmove or the pipeline's own copy; copies between different
// types go through the services as host transfers.
HRESULT ResourceManager::CopyResource(void* context, void* commandQueue, void* source,
                                      KestrixResourceType sourceType, void* destination,
                                      KestrixResourceType destinationType, uint64_t sizeBytes,
                                      uint32_t copyAsync) {
  if (!source || !destination) return E_POINTER;
  if (sizeBytes == 0 || !IsTypeAllowed(sourceType)) return E_INVALIDARG;
  const bool onCpuPipeline = Pipeline() == kestrixPipelineCPU;
  const bool blocking = copyAsync == 0;
  if (sourceType == destinationType) {
    if (sourceType == kestrixResourceTypeBufferCPU && blocking) {
      // memmove allows the two ranges to overlap.
      std::memmove(destination, source, sizeBytes);
      return S_OK;
    }
    if (sourceType == PipelineBufferType(Pipeline()) && !onCpuPipeline) {
      if (!services_) return E_FAIL;
      return services_->CopyBuffer(context, commandQueue, source, 0, destination, 0, sizeBytes, blocking)
                 ? S_OK
                 : E_FAIL;
    }
    // An asynchronous copy between CPU buffers ends here on any pipeline.
    return E_NOTIMPL;
  }
  if (onCpuPipeline) return E_NOTIMPL;
  // Transfers between host and pipeline must cover whole pages: with 4096-byte pages, 8192 bytes
  // pass and 10000 are refused.
  if (sizeBytes % platform::PageSize() != 0) return E_INVALIDARG;
  if (!services_) return E_FAIL;
  // The types differ at this point, so the source type alone picks the direction.
  const bool copied =
      sourceType != kestrixResourceTypeBufferCPU
          ? services_->CopyBufferToHost(context, commandQueue, source, 0, destination, sizeBytes, blocking)
          : services_->CopyHostToBuffer(context, commandQueue, source, sizeBytes, destination, 0, blocking);
  return copied ? S_OK : E_FAIL;
}

HRESULT ResourceManager::GetResourceHostPointer(void*, void*, void* resource, KestrixResourceType resourceType,
                                                void** hostPointer) {
  if (!resource || !hostPointer) return E_POINTER;
  if (!IsTypeAllowed(resourceType)) return E_INVALIDARG;
  // On the CPU pipeline the resource is already a host address.
  if (Pipeline() == kestrixPipelineCPU) {
    *hostPointer = resource;
    return S_OK;
  }
  if (!services_) return E_FAIL;
  *hostPointer = services_->GetHostPointer(resource);
  return S_OK;
}

void ResourceManager::EvictAll() {
  // Takes the lock itself, and std::mutex is not recursive, so this must not be called with lock_
  // held.
  std::lock_guard guard(lock_);
  while (const std::optional<ResourceEntry> evicted = cache_.EvictOldest()) Free(*evicted);
}

}  // namespace kestrix
