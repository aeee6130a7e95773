#pragma once
// The prepared pipeline of a codec worker: resource manager, pipeline
// services and object, SIMD services, context and command queue. Pipeline
// objects, processed images and LUT objects allocate and give back buffers
// through it; its first virtual slots are open to pipeline objects.
#include <cstdint>

#include "KestrixAPI.h"
#include "jobs/job_buffers.h"

namespace kestrix {

class PipelineServices;
class PipelineObject;
class SimdServices;

// What a preparation reads from the configuration, as one snapshot.
struct PipelineSettings {
  IKestrixResourceManager* resourceManager = nullptr;  // not owned by the snapshot
  bool usesBuiltInResourceManager = false;
  uint32_t pipeline = kestrixPipelineCPU;
  void* context = nullptr;
  void* commandQueue = nullptr;
  uint32_t cpuThreads = 0;
  uint32_t instructionSet = kestrixInstructionSetSSE41;
};

class PipelineContext {
 public:
  PipelineContext() = default;
  PipelineContext(const PipelineContext&) = delete;
  PipelineContext& operator=(const PipelineContext&) = delete;
  virtual ~PipelineContext();

  // A buffer of the pipeline's resource type from the resource manager; null
  // when none can be had.
  virtual void* AllocateBuffer(void* context, void* commandQueue, uint32_t sizeBytes, uint32_t usage);
  virtual void ReleaseBuffer(void* context, void* commandQueue, void* resource);
  // Empties the cache of the codec's built-in resource manager.
  virtual void FreeCachedResources();

  void* AllocateCpuBuffer(uint32_t sizeBytes);
  void ReleaseCpuBuffer(void* buffer);
  // Gives every buffer of the set back by its ownership and empties the set.
  void ReleaseJobBuffers(JobBufferSet* set);

  // `services` is the pipeline's services object (null for a pipeline
  // outside the table); the pipeline object is made through it.
  void Configure(const PipelineSettings& settings, PipelineServices* services);
  void Reset();

  IKestrixResourceManager* Manager() const { return resourceManager_; }
  PipelineServices* Services() const { return services_; }
  PipelineObject* Object() const { return object_; }
  SimdServices* Simd() const { return simd_; }
  void* Context() const { return context_; }
  void* CommandQueue() const { return commandQueue_; }
  uint32_t Pipeline() const { return pipeline_; }
  uint32_t BufferType() const { return bufferType_; }
  uint32_t CpuThreads() const { return cpuThreads_; }
  bool UsesBuiltInResourceManager() const { return usesBuiltInManager_; }

 private:
  void ReleaseEntry(JobBuffer& entry, void* context, void* commandQueue, uint32_t usage);
  void DestroyObject();

  IKestrixResourceManager* resourceManager_ = nullptr;
  PipelineServices* services_ = nullptr;
  PipelineObject* object_ = nullptr;
  SimdServices* simd_ = nullptr;
  void* context_ = nullptr;
  void* commandQueue_ = nullptr;
  uint32_t pipeline_ = kestrixPipelineCPU;
  uint32_t bufferType_ = kestrixResourceTypeBufferCPU;
  uint32_t cpuThreads_ = 0;
  bool usesBuiltInManager_ = false;
};

}  // namespace kestrix
