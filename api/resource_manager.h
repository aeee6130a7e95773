#pragma once
// The built-in resource manager: CPU buffers page-aligned and page-rounded,
// pipeline buffers through the pipeline's services, and released buffers kept
// for three seconds so that the next job of the same shape reuses them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "KestrixAPI.h"
#include "api/resource_cache.h"
#include "platform/counted_object.h"

namespace kestrix {

class PipelineServices;

// Nanoseconds on a monotonic clock.
using SteadyClockSource = std::function<int64_t()>;
int64_t SteadyClockNow();

class ResourceManager final : CountedObject, public IKestrixResourceManager {
 public:
  // `services` is null for the CPU pipeline; it is not reference counted.
  ResourceManager(uint32_t pipeline, PipelineServices* services,
                  SteadyClockSource clock = SteadyClockNow);
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateResource(void* context, void* commandQueue, uint64_t sizeBytes, KestrixResourceType type,
                         KestrixResourceUsage usage, void** resource) override;
  HRESULT ReleaseResource(void* context, void* commandQueue, void* resource,
                          KestrixResourceType type) override;
  HRESULT CopyResource(void* context, void* commandQueue, void* source, KestrixResourceType sourceType,
                       void* destination, KestrixResourceType destinationType, uint64_t sizeBytes,
                       uint32_t copyAsync) override;
  HRESULT GetResourceHostPointer(void* context, void* commandQueue, void* resource,
                                 KestrixResourceType resourceType, void** hostPointer) override;

  // Frees every cached buffer.
  void EvictAll();

  uint32_t Pipeline() const { return cache_.Pipeline(); }
  bool IsTypeAllowed(uint32_t type) const;
  size_t CachedCount() const;
  size_t InUseCount() const;

 private:
  ~ResourceManager();
  void* Allocate(const ResourceRequest& request);
  void Free(const ResourceEntry& entry);

  std::atomic<ULONG> refs_{1};
  PipelineServices* services_;
  SteadyClockSource clock_;
  mutable std::mutex lock_;
  ResourceCache cache_;
};

// The buffer type of a pipeline's resources: CPU buffers for the CPU
// pipeline and for any value that names no pipeline.
uint32_t PipelineBufferType(uint32_t pipeline);

}  // namespace kestrix
