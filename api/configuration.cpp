/*
 * Keeps a codec's settings behind one lock and hands them out as a single consistent snapshot.
 * Taking the snapshot freezes the pipeline choice: SetPipeline and SetFromDevice then fail until
 * Unfreeze, while the other setters do not look at the flag. The resource manager is either the
 * built-in one, rebuilt when the pipeline changes, or one the host gave, which stays across such
 * changes. Code that replaces the manager passes the old one out through `released`, and the
 * reference is dropped once the lock is free.
 */
#include "api/configuration.h"

#include <stdexcept>
#include <utility>

#include "api/resource_manager.h"
#include "jobs/codec_worker.h"
#include "jobs/host_call.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "jobs/plugins/simd_services_registry.h"
#include "platform/processor_description.h"

namespace kestrix {
namespace {

uint32_t LogicalProcessors() {
  platform::ProcessorDescription description;
  platform::DescribeProcessor(&description);
  return description.logicalProcessors;
}

// Null for a pipeline that has no row, so the plug-in manager is never asked with a negative
// index.
PipelineServices* ServicesOf(uint32_t pipeline) {
  const int row = PipelineRow(pipeline);
  return row >= 0 ? GetPluginManager()->GetServices(row) : nullptr;
}

bool IsKnownPipeline(uint32_t pipeline) { return PipelineRow(pipeline) >= 0; }

// Host objects are released after the configuration's lock is dropped.
void ReleaseAfterUnlock(IKestrixResourceManager* manager) { ReleaseQuietly(manager); }

}  // namespace

// Throws when the built-in manager cannot be made, so a configuration that exists starts out with
// one. Without a registry the instruction set keeps its initial value and later attempts to set
// one fail.
Configuration::Configuration(InstructionSetRegistry* registry) : registry_(registry) {
  cpuThreads_ = LogicalProcessors();
  if (registry_) instructionSet_ = registry_->GetBestInstructionSet();
  IKestrixResourceManager* released = nullptr;
  if (FAILED(InstallBuiltInManager(pipeline_, released)))
    throw std::runtime_error("Failed to create default resource manager.");
}

Configuration::~Configuration() {
  // The member is cleared before the release runs, so nothing reached from that release finds the
  // old pointer here.
  ReleaseQuietly(std::exchange(resourceManager_, nullptr));
  pipeline_ = kestrixPipelineCPU;
}

// IUnknown is answered through the IKestrixConfiguration base, so both ids give the same pointer.
// An unknown id clears the out pointer.
HRESULT Configuration::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixConfiguration) {
    *object = static_cast<IKestrixConfiguration*>(this);
  } else if (riid == IID_IKestrixConfigurationEx) {
    *object = static_cast<IKestrixConfigurationEx*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// References count on the owner, which keeps it alive for as long as a host holds its
// configuration. Without an owner nothing is counted, and the constant 1 is only a formal answer.
ULONG Configuration::AddRef() { return owner_ ? owner_->AddRef() : 1; }
ULONG Configuration::Release() { return owner_ ? owner_->Release() : 1; }

// Call with the lock held, or from the constructor. The new manager is built before the old one is
// swapped out, so a failure leaves the current manager in place.
HRESULT Configuration::InstallBuiltInManager(uint32_t pipeline, IKestrixResourceManager*& released) {
  try {
    auto* manager = new ResourceManager(pipeline, pipeline == kestrixPipelineCPU ? nullptr : ServicesOf(pipeline));
    released = std::exchange(resourceManager_, manager);
    usesBuiltInManager_ = true;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// The caller holds the lock and releases `released` after dropping it. All checks come before the
// first write to the pipeline fields, so a refused change leaves them as they were.
HRESULT Configuration::SetPipelineLocked(uint32_t pipeline, void* context, void* commandQueue,
                                         IKestrixResourceManager*& released) {
  // Tested first: while frozen, even a request for the current pipeline fails.
  if (frozen_) return E_FAIL;
  if (pipeline == pipeline_) return S_OK;
  if (!IsKnownPipeline(pipeline)) return E_FAIL;
  // A built-in manager is made for one pipeline and its services, so it must change with the
  // pipeline. A host's manager is kept.
  if (usesBuiltInManager_ && FAILED(InstallBuiltInManager(pipeline, released))) return E_FAIL;
  // The CPU pipeline has no context or queue, so whatever was passed is not kept.
  if (pipeline == kestrixPipelineCPU) {
    context_ = nullptr;
    commandQueue_ = nullptr;
  } else {
    context_ = context;
    commandQueue_ = commandQueue;
  }
  pipeline_ = pipeline;
  return S_OK;
}

HRESULT Configuration::SetPipeline(KestrixPipeline pipeline, void* context, void* commandQueue) {
  IKestrixResourceManager* released = nullptr;
  HRESULT hr;
  {
    std::lock_guard guard(lock_);
    hr = SetPipelineLocked(pipeline, context, commandQueue, released);
  }
  // Releasing a host's manager can run host code; were the lock still held, a call back into this
  // object would deadlock.
  ReleaseAfterUnlock(released);
  return hr;
}

// Each out pointer may be null, for a caller that wants only some of the values.
HRESULT Configuration::GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) {
  std::lock_guard guard(lock_);
  if (pipeline) *pipeline = static_cast<KestrixPipeline>(pipeline_);
  if (context) *context = context_;
  if (commandQueue) *commandQueue = commandQueue_;
  return S_OK;
}

// Supported means that the plug-in manager has services for the pipeline. An unknown pipeline is
// no error: it gives 0 with S_OK.
HRESULT Configuration::IsPipelineSupported(KestrixPipeline pipeline, uint32_t* supported) {
  if (!supported) return E_POINTER;
  std::lock_guard guard(lock_);
  *supported = ServicesOf(pipeline) != nullptr;
  return S_OK;
}

HRESULT Configuration::SetCPUThreads(ULONG count) {
  // Zero asks for one thread per logical processor: on a machine with 16, SetCPUThreads(0) stores
  // 16, and GetCPUThreads then returns 16, not 0.
  const uint32_t value = count == 0 ? LogicalProcessors() : count;
  std::lock_guard guard(lock_);
  cpuThreads_ = value;
  return S_OK;
}

HRESULT Configuration::GetCPUThreads(ULONG* count) {
  if (!count) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  *count = cpuThreads_;
  return S_OK;
}

HRESULT Configuration::GetMaxCPUThreadCount(ULONG* count) {
  if (!count) return E_POINTER;
  *count = LogicalProcessors();
  return S_OK;
}

HRESULT Configuration::SetWriteMetadataPerFrame(uint32_t write) {
  std::lock_guard guard(lock_);
  writeMetadataPerFrame_ = write != 0;
  return S_OK;
}

HRESULT Configuration::GetWriteMetadataPerFrame(uint32_t* write) {
  if (!write) return E_POINTER;
  std::lock_guard guard(lock_);
  *write = writeMetadataPerFrame_ ? 1 : 0;
  return S_OK;
}

// Takes the instruction set and the pipeline from a device. The early frozen check spares the
// device calls when the change would be refused anyway.
HRESULT Configuration::SetFromDevice(IKestrixPipelineDevice* device) {
  if (!device) return E_POINTER;
  KestrixInstructionSet instructionSet = kestrixInstructionSetSSE41;
  KestrixPipeline pipeline = kestrixPipelineCPU;
  void* context = nullptr;
  void* commandQueue = nullptr;
  {
    std::lock_guard guard(lock_);
    if (frozen_) return E_FAIL;
  }
  // The device is asked outside the lock: it is a host-visible object.
  HRESULT hr = device->GetInstructionSet(&instructionSet);
  if (FAILED(hr)) return hr;
  hr = device->GetPipeline(&pipeline, &context, &commandQueue);
  if (FAILED(hr)) return hr;
  IKestrixResourceManager* released = nullptr;
  {
    std::lock_guard guard(lock_);
    if (!registry_ || !registry_->HasInstructionSet(instructionSet)) return E_FAIL;
    // Checked again because the lock was free while the device was asked, and a snapshot may have
    // frozen the settings meanwhile.
    if (frozen_) return E_FAIL;
    instructionSet_ = instructionSet;
    hr = SetPipelineLocked(pipeline, context, commandQueue, released);
  }
  ReleaseAfterUnlock(released);
  return hr;
}

HRESULT Configuration::GetResourceManager(IKestrixResourceManager** manager) {
  if (!manager) return E_POINTER;
  std::lock_guard guard(lock_);
  *manager = resourceManager_;
  // Added under the lock; otherwise another thread could replace and release the manager before
  // the caller has its reference.
  AddRefQuietly(resourceManager_);
  return S_OK;
}

HRESULT Configuration::SetResourceManager(IKestrixResourceManager* manager) {
  IKestrixResourceManager* released = nullptr;
  {
    std::lock_guard guard(lock_);
    // Null brings back a built-in manager, made for the current pipeline.
    if (!manager) {
      if (FAILED(InstallBuiltInManager(pipeline_, released))) return E_FAIL;
    } else {
      // Setting the manager already held takes no second reference. It still counts as the host's
      // from here on, so a host that passes the built-in manager back keeps it across pipeline
      // changes.
      if (manager != resourceManager_) {
        AddRefQuietly(manager);
        released = std::exchange(resourceManager_, manager);
      }
      usesBuiltInManager_ = false;
    }
  }
  ReleaseAfterUnlock(released);
  return S_OK;
}

HRESULT Configuration::GetInstructionSet(KestrixInstructionSet* instructionSet) {
  if (!instructionSet) return E_POINTER;
  std::lock_guard guard(lock_);
  *instructionSet = static_cast<KestrixInstructionSet>(instructionSet_);
  return S_OK;
}

HRESULT Configuration::SetInstructionSet(KestrixInstructionSet instructionSet) {
  std::lock_guard guard(lock_);
  // Only a set the registry has is accepted; a refused one leaves the current choice standing.
  if (!registry_ || !registry_->HasInstructionSet(instructionSet)) return E_FAIL;
  instructionSet_ = instructionSet;
  return S_OK;
}

bool Configuration::UsesBuiltInResourceManager() const {
  std::lock_guard guard(lock_);
  return usesBuiltInManager_;
}

// Freezing and copying happen under one lock, so no pipeline change can fall between them. The
// snapshot carries its own manager reference, which its receiver must give back.
PipelineSettings Configuration::TakeSnapshotAndFreeze() {
  std::lock_guard guard(lock_);
  frozen_ = true;
  AddRefQuietly(resourceManager_);
  return PipelineSettings{resourceManager_, usesBuiltInManager_, pipeline_,   context_,
                          commandQueue_,    cpuThreads_,         instructionSet_};
}

// Ends this object's hold on the manager while the object itself lives on. A snapshot taken
// earlier still has its own reference.
void Configuration::DropResourceManager() {
  IKestrixResourceManager* released = nullptr;
  {
    std::lock_guard guard(lock_);
    released = std::exchange(resourceManager_, nullptr);
    pipeline_ = kestrixPipelineCPU;
  }
  ReleaseAfterUnlock(released);
}

// Allows pipeline changes again; the stored settings stay as they are.
void Configuration::Unfreeze() {
  std::lock_guard guard(lock_);
  frozen_ = false;
}

}  // namespace kestrix
