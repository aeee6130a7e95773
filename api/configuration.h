#pragma once
// The configuration embedded in every codec: pipeline with its context and
// command queue, instruction set, CPU threads, per-frame metadata writing and
// the resource manager. A preparation reads it as one snapshot, which
// freezes the pipeline until the codec is gone (or the preparation failed).
#include <cstdint>
#include <mutex>

#include "KestrixAPI.h"
#include "jobs/pipeline_context.h"

namespace kestrix {

class InstructionSetRegistry;

class Configuration final : public IKestrixConfiguration, public IKestrixConfigurationEx {
 public:
  // Throws std::runtime_error when the default resource manager cannot be made.
  explicit Configuration(InstructionSetRegistry* registry);
  ~Configuration();
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // References are counted on the owning codec.
  void SetOwner(IUnknown* owner) { owner_ = owner; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT SetPipeline(KestrixPipeline pipeline, void* context, void* commandQueue) override;
  HRESULT GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) override;
  HRESULT IsPipelineSupported(KestrixPipeline pipeline, uint32_t* supported) override;
  HRESULT SetCPUThreads(ULONG count) override;
  HRESULT GetCPUThreads(ULONG* count) override;
  HRESULT GetMaxCPUThreadCount(ULONG* count) override;
  HRESULT SetWriteMetadataPerFrame(uint32_t write) override;
  HRESULT GetWriteMetadataPerFrame(uint32_t* write) override;
  HRESULT SetFromDevice(IKestrixPipelineDevice* device) override;

  HRESULT GetResourceManager(IKestrixResourceManager** manager) override;
  HRESULT SetResourceManager(IKestrixResourceManager* manager) override;
  HRESULT GetInstructionSet(KestrixInstructionSet* instructionSet) override;
  HRESULT SetInstructionSet(KestrixInstructionSet instructionSet) override;

  bool UsesBuiltInResourceManager() const;
  // The settings a preparation works with, the resource manager with one
  // reference for the caller. Freezes the pipeline.
  PipelineSettings TakeSnapshotAndFreeze();
  // A preparation failed: the pipeline may be changed again.
  void Unfreeze();
  // Lets go of the resource manager, as the codec's destruction does first.
  void DropResourceManager();

 private:
  HRESULT SetPipelineLocked(uint32_t pipeline, void* context, void* commandQueue,
                            IKestrixResourceManager*& released);
  HRESULT InstallBuiltInManager(uint32_t pipeline, IKestrixResourceManager*& released);

  mutable std::mutex lock_;
  IUnknown* owner_ = nullptr;
  InstructionSetRegistry* registry_;
  uint32_t pipeline_ = kestrixPipelineCPU;
  uint32_t instructionSet_ = kestrixInstructionSetSSE41;
  IKestrixResourceManager* resourceManager_ = nullptr;
  bool usesBuiltInManager_ = false;
  bool writeMetadataPerFrame_ = true;
  bool frozen_ = false;
  void* context_ = nullptr;
  void* commandQueue_ = nullptr;
  uint32_t cpuThreads_ = 0;
};

}  // namespace kestrix
