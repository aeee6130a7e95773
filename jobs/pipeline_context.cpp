#include "jobs/pipeline_context.h"

#include <cstdlib>
#include <utility>

#include "api/aligned_alloc.h"
#include "api/resource_manager.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "jobs/plugins/simd_services_registry.h"

namespace kestrix {

PipelineContext::~PipelineContext() { Reset(); }

void* PipelineContext::AllocateBuffer(void* context, void* commandQueue, uint32_t sizeBytes, uint32_t usage) {
  if (!resourceManager_) return nullptr;
  void* resource = nullptr;
  const HRESULT hr = resourceManager_->CreateResource(context, commandQueue, sizeBytes,
                                                      static_cast<KestrixResourceType>(bufferType_),
                                                      static_cast<KestrixResourceUsage>(usage), &resource);
  return SUCCEEDED(hr) ? resource : nullptr;
}

void PipelineContext::ReleaseBuffer(void* context, void* commandQueue, void* resource) {
  if (!resource || !resourceManager_) return;
  resourceManager_->ReleaseResource(context, commandQueue, resource,
                                    static_cast<KestrixResourceType>(bufferType_));
}

void PipelineContext::FreeCachedResources() {
  if (usesBuiltInManager_ && resourceManager_) static_cast<ResourceManager*>(resourceManager_)->EvictAll();
}

void* PipelineContext::AllocateCpuBuffer(uint32_t sizeBytes) {
  if (!resourceManager_) return nullptr;
  void* buffer = nullptr;
  const HRESULT hr = resourceManager_->CreateResource(nullptr, nullptr, sizeBytes, kestrixResourceTypeBufferCPU,
                                                      kestrixResourceUsageReadCPUWriteCPU, &buffer);
  return SUCCEEDED(hr) ? buffer : nullptr;
}

void PipelineContext::ReleaseCpuBuffer(void* buffer) {
  if (!buffer || !resourceManager_) return;
  resourceManager_->ReleaseResource(nullptr, nullptr, buffer, kestrixResourceTypeBufferCPU);
}

void PipelineContext::ReleaseEntry(JobBuffer& entry, void* context, void* commandQueue, uint32_t usage) {
  if (entry.pointer) {
    switch (entry.ownership) {
      case JobBufferOwnership::AlignedOwned:
        api::AlignedFree(entry.pointer);
        break;
      case JobBufferOwnership::ManagedCpu:
        ReleaseCpuBuffer(entry.pointer);
        break;
      case JobBufferOwnership::ManagedPipeline:
        if (entry.hostPointer && services_)
          services_->UnmapFromHost(context, commandQueue, entry.pointer, entry.hostPointer, usage);
        entry.hostPointer = nullptr;
        ReleaseBuffer(context, commandQueue, entry.pointer);
        break;
      case JobBufferOwnership::None:
      case JobBufferOwnership::Borrowed:
      case JobBufferOwnership::HeapOwned:
        break;
    }
  }
  entry = JobBuffer{};
}

void PipelineContext::ReleaseJobBuffers(JobBufferSet* set) {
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
  if (set->frameState.ownership == JobBufferOwnership::HeapOwned) std::free(set->frameState.pointer);
  set->frameState = JobBuffer{};
  set->context = nullptr;
  set->commandQueue = nullptr;
}

void PipelineContext::DestroyObject() {
  if (object_) std::exchange(object_, nullptr)->Destroy();
}

void PipelineContext::Configure(const PipelineSettings& settings, PipelineServices* services) {
  DestroyObject();
  InstructionSetRegistry* registry = GetPluginManager()->GetBuiltInServices();
  object_ = services ? services->CreatePipelineObject() : nullptr;
  if (settings.resourceManager != resourceManager_) {
    if (settings.resourceManager) settings.resourceManager->AddRef();
    if (resourceManager_) resourceManager_->Release();
    resourceManager_ = settings.resourceManager;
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
  if (resourceManager_) std::exchange(resourceManager_, nullptr)->Release();
  services_ = nullptr;
  simd_ = nullptr;
  context_ = nullptr;
  commandQueue_ = nullptr;
  pipeline_ = kestrixPipelineCPU;
  bufferType_ = kestrixResourceTypeBufferCPU;
  cpuThreads_ = 0;
}

}  // namespace kestrix
