/*
 * Obtains and gives back a job's buffers through a resource manager, and holds the pipeline
 * settings those calls depend on. Configure sets the manager, services and buffer type, which
 * allocation and release both read afterwards. Buffers must therefore go back before Configure
 * changes the manager or pipeline, and before Reset, after which a managed release does nothing.
 * ReleaseJobBuffers empties a whole set, the ownership tag of an entry choosing how its memory is
 * returned.
 */
#include "jobs/pipeline_context.h"

#include <cstdlib>
#include <utility>

#include "api/aligned_alloc.h"
#include "api/resource_manager.h"
#include "jobs/host_call.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "jobs/plugins/simd_services_registry.h"

namespace kestrix {
namespace {

// The resource manager may be the host's: a creation that throws has given
// nothing, a release that throws has taken the resource back all the same.
void* CreateResource(IKestrixResourceManager* manager, void* context, void* commandQueue, uint32_t sizeBytes,
                     uint32_t type, uint32_t usage) noexcept {
  if (!manager) return nullptr;
  void* resource = nullptr;
  // Starts as a failure, so a call that throws before assigning it yields null even if it had
  // already written the pointer.
  HRESULT hr = E_FAIL;
  CallHostQuietly([&] {
    hr = manager->CreateResource(context, commandQueue, sizeBytes, static_cast<KestrixResourceType>(type),
                                 static_cast<KestrixResourceUsage>(usage), &resource);
  });
  return SUCCEEDED(hr) ? resource : nullptr;
}

void ReleaseResource(IKestrixResourceManager* manager, void* context, void* commandQueue, void* resource,
                     uint32_t type) noexcept {
  if (!resource || !manager) return;
  CallHostQuietly([&] {
    manager->ReleaseResource(context, commandQueue, resource, static_cast<KestrixResourceType>(type));
  });
}

}  // namespace

PipelineContext::~PipelineContext() { Reset(); }

void* PipelineContext::AllocateBuffer(void* context, void* commandQueue, uint32_t sizeBytes, uint32_t usage) {
  return CreateResource(resourceManager_, context, commandQueue, sizeBytes, bufferType_, usage);
}

void PipelineContext::ReleaseBuffer(void* context, void* commandQueue, void* resource) {
  ReleaseResource(resourceManager_, context, commandQueue, resource, bufferType_);
}

void PipelineContext::FreeCachedResources() {
  // The cast is unchecked and valid only for the built-in manager. Reset leaves the flag as it
  // was, so the null test is needed as well.
  if (usesBuiltInManager_ && resourceManager_) static_cast<ResourceManager*>(resourceManager_)->EvictAll();
}

void* PipelineContext::AllocateCpuBuffer(uint32_t sizeBytes) {
  return CreateResource(resourceManager_, nullptr, nullptr, sizeBytes, kestrixResourceTypeBufferCPU,
                        kestrixResourceUsageReadCPUWriteCPU);
}

void PipelineContext::ReleaseCpuBuffer(void* buffer) {
  ReleaseResource(resourceManager_, nullptr, nullptr, buffer, kestrixResourceTypeBufferCPU);
}

// The entry is emptied before its buffer goes: the buffer goes back once,
// whatever the release does.
void PipelineContext::ReleaseEntry(JobBuffer& entry, void* context, void* commandQueue, uint32_t usage) {
  const JobBuffer taken = std::exchange(entry, JobBuffer{});
  if (!taken.pointer) return;
  switch (taken.ownership) {
    case JobBufferOwnership::AlignedOwned:
      api::AlignedFree(taken.pointer);
      break;
    case JobBufferOwnership::ManagedCpu:
      ReleaseCpuBuffer(taken.pointer);
      break;
    case JobBufferOwnership::ManagedPipeline:
      // The host mapping is undone while the buffer still exists. No other branch of this switch
      // reads the usage argument.
      if (taken.hostPointer && services_)
        services_->UnmapFromHost(context, commandQueue, taken.pointer, taken.hostPointer, usage);
      ReleaseBuffer(context, commandQueue, taken.pointer);
      break;
    // Nothing is returned for these; the entry is just forgotten. A heap-owned frame state is
    // freed in ReleaseJobBuffers instead.
    case JobBufferOwnership::None:
    case JobBufferOwnership::Borrowed:
    case JobBufferOwnership::HeapOwned:
      break;
  }
}

void PipelineContext::ReleaseJobBuffers(JobBufferSet* set) {
  // The set's own context and queue are used, not the members Configure stores, and they are
  // cleared only after the last release.
  void* const context = set->context;
  void* const queue = set->commandQueue;
  ReleaseEntry(set->decodedPipeline, context, queue, 3);
  ReleaseEntry(set->processedPipeline, context, queue, 1);
  ReleaseEntry(set->post3DLutPipeline, context, queue, 3);
  ReleaseEntry(set->decodedCpu, context, queue, 0);
  ReleaseEntry(set->processedCpu, context, queue, 0);
  ReleaseEntry(set->post3DLutCpu, context, queue, 0);
  ReleaseEntry(set->decodedStaging, context, queue, 3);
  ReleaseEntry(set->processedHostCopy, context, queue, 1);
  ReleaseEntry(set->pipelineReserved, context, queue, 3);
  set->bitstream = JobBuffer{};
  // A heap-owned state goes to free, so its memory must come from malloc or a matching function;
  // under another ownership the pointer is only dropped.
  if (set->frameState.ownership == JobBufferOwnership::HeapOwned) std::free(set->frameState.pointer);
  set->frameState = JobBuffer{};
  set->context = nullptr;
  set->commandQueue = nullptr;
}

void PipelineContext::DestroyObject() {
  // The member is null before Destroy runs, so no later call can destroy the object again.
  if (object_) std::exchange(object_, nullptr)->Destroy();
}

void PipelineContext::Configure(const PipelineSettings& settings, PipelineServices* services) {
  // The old object goes while the previous manager, services, context and queue are still in
  // place.
  DestroyObject();
  InstructionSetRegistry* registry = GetPluginManager()->GetBuiltInServices();
  object_ = services ? services->CreatePipelineObject() : nullptr;
  // An unchanged manager keeps the reference already held. Otherwise the new one is referenced
  // before the old one is released.
  if (settings.resourceManager != resourceManager_) {
    AddRefQuietly(settings.resourceManager);
    ReleaseQuietly(std::exchange(resourceManager_, settings.resourceManager));
  }
  context_ = settings.context;
  commandQueue_ = settings.commandQueue;
  services_ = services;
  pipeline_ = settings.pipeline;
  simd_ = registry ? registry->FindByInstructionSet(settings.instructionSet) : nullptr;
  bufferType_ = PipelineBufferType(settings.pipeline);
  usesBuiltInManager_ = settings.usesBuiltInResourceManager;
  cpuThreads_ = settings.cpuThreads;
}

void PipelineContext::Reset() {
  DestroyObject();
  ReleaseQuietly(std::exchange(resourceManager_, nullptr));
  // These pointers are dropped without a release: of what Configure stores from its arguments,
  // only the manager is held by a counted reference.
  services_ = nullptr;
  simd_ = nullptr;
  context_ = nullptr;
  commandQueue_ = nullptr;
  pipeline_ = kestrixPipelineCPU;
  bufferType_ = kestrixResourceTypeBufferCPU;
  cpuThreads_ = 0;
}

}  // namespace kestrix
