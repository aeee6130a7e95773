#include "api/codec.h"

#include "api/codec_creation.h"

#include <new>
#include <string>
#include <vector>

#include "api/bstr_conversion.h"
#include "api/com_guard.h"
#include "api/resource_manager.h"
#include "jobs/engine_thread.h"
#include "jobs/host_call.h"
#include "jobs/trim_job.h"
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/plugin_library_manager.h"
#include "jobs/plugins/simd_services_registry.h"

namespace kestrix {
namespace {

uint64_t Handle(void* pointer) { return reinterpret_cast<uint64_t>(pointer); }

}  // namespace

void* Codec::operator new(std::size_t size) { return ::operator new(size, std::align_val_t{alignof(Codec)}); }

void Codec::operator delete(void* block) { ::operator delete(block, std::align_val_t{alignof(Codec)}); }

Codec::Codec(IKestrixFactory* factory, const CodecOptions& options)
    : factory_(factory),
      readAllocator_(options.readAllocator),
      codecWorker_(std::make_unique<CodecWorker>(
          options.makeScheduler ? options.makeScheduler() : MakeDefaultDecodeScheduler(), options.servicesLookup)),
      cpuBuffers_(codecWorker_->Context(), [this] { NotifyJobDone(); }),
      configuration_(GetPluginManager()->GetBuiltInServices()),
      constants_(this),
      toneCurve_(this),
      flow1_(this),
      flow2_(this) {
  if (factory_) factory_->AddRef();
  configuration_.SetOwner(this);
  try {
    StartEngines();
  } catch (...) {
    StopEngines();
    configuration_.SetOwner(nullptr);
    ReleaseQuietly(factory_);
    throw;
  }
}

Codec::~Codec() {
  WaitForPrepareThreads();
  StopEngines();
  IKestrixCallback* callback = nullptr;
  {
    std::lock_guard guard(callbackLock_);
    callback = std::exchange(callback_, nullptr);
  }
  ReleaseQuietly(callback);
  configuration_.SetOwner(nullptr);
  // The manager may hold pipeline buffers of a plug-in that the factory's
  // last release unloads.
  configuration_.DropResourceManager();
  codecWorker_.reset();
  ReleaseQuietly(factory_);
  jobs_.WaitForZero();
}

// Throws std::system_error when a thread cannot be started.
void Codec::StartEngines() {
  auto mark = [this] { MarkEngineThread(this); };
  readWorker_.Start(mark);
  codecWorker_->Start(this);
  trimWorker_.Start(mark);
}

// Queued work ends with one callback per job: trims first, then the codec
// worker's jobs, then the reads.
void Codec::StopEngines() {
  trimWorker_.Stop();
  codecWorker_->Stop();
  readWorker_.Stop();
}

HRESULT Codec::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrix) {
    *object = static_cast<IKestrix*>(this);
  } else if (riid == IID_IKestrixConfiguration) {
    *object = static_cast<IKestrixConfiguration*>(&configuration_);
  } else if (riid == IID_IKestrixConfigurationEx) {
    *object = static_cast<IKestrixConfigurationEx*>(&configuration_);
  } else if (riid == IID_IKestrixConstants) {
    *object = static_cast<IKestrixConstants*>(&constants_);
  } else if (riid == IID_IKestrixToneCurve) {
    *object = static_cast<IKestrixToneCurve*>(&toneCurve_);
  } else if (riid == IID_IKestrixManualDecoderFlow1) {
    *object = static_cast<IKestrixManualDecoderFlow1*>(&flow1_);
  } else if (riid == IID_IKestrixManualDecoderFlow2) {
    *object = static_cast<IKestrixManualDecoderFlow2*>(&flow2_);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG Codec::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Codec::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) Destroy();
  return left;
}

void Codec::Destroy() {
  if (DestructionsEnded()) {
    // The process ends; the codec's threads end with it.
  } else if (!IsEngineThreadOf(this)) {
    delete this;
  } else if (!HandToReaper([this] { delete this; })) {
    // No thread for the destruction: the codec stays alive rather than
    // destroy the thread it runs on.
  }
}

HRESULT Codec::OpenClip(BSTR fileName, IKestrixClip** clip) {
  if (!clip) return E_POINTER;
  if (!fileName) return E_INVALIDARG;
  const HRESULT ready = EnsurePipelineReady();
  if (FAILED(ready)) return ready;
  return api::Guarded([&] {
    uint32_t perFrame = 1;
    configuration_.GetWriteMetadataPerFrame(&perFrame);
    return api::OpenClipObject(*this, fileName, perFrame != 0, clip);
  });
}

HRESULT Codec::SetCallback(IKestrixCallback* callback) {
  IKestrixCallback* previous = nullptr;
  {
    std::lock_guard guard(callbackLock_);
    if (callback == callback_) return S_OK;
    AddRefQuietly(callback);
    previous = std::exchange(callback_, callback);
  }
  ReleaseQuietly(previous);
  return S_OK;
}

IKestrixCallback* Codec::TakeCallback() {
  std::lock_guard guard(callbackLock_);
  AddRefQuietly(callback_);
  return callback_;
}

HRESULT Codec::PreparePipeline(KestrixPipeline pipeline, void* context, void* commandQueue, void* userData) {
  return StartPreparation(pipeline, context, commandQueue, userData, nullptr);
}

HRESULT Codec::PreparePipelineForDevice(IKestrixPipelineDevice* device, void* userData) {
  if (!device) return E_POINTER;
  KestrixPipeline pipeline = kestrixPipelineCPU;
  void* context = nullptr;
  void* commandQueue = nullptr;
  // A device that throws has told nothing: the call fails.
  const HRESULT hr = api::Guarded([&] { return device->GetPipeline(&pipeline, &context, &commandQueue); });
  if (FAILED(hr)) return hr;
  return StartPreparation(pipeline, context, commandQueue, userData, device);
}

// S_FALSE when a preparation for the pair runs already. A device given is
// held by the pair's running preparation, the one started here or the one
// found, which lets go of it as it ends; a call that fails holds nothing of it.
HRESULT Codec::StartPreparation(KestrixPipeline pipeline, void* context, void* commandQueue, void* userData,
                                IKestrixPipelineDevice* device) {
  KestrixPipeline configured = kestrixPipelineCPU;
  const HRESULT hr = configuration_.GetPipeline(&configured, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (pipeline != configured) return E_INVALIDARG;
  const PreparationKey key{Handle(context), Handle(commandQueue)};
  bool running = false;
  bool started = false;
  IKestrixPipelineDevice* replaced = nullptr;
  {
    std::lock_guard guard(preparationLock_);
    running = preparationThreads_.count(key) != 0;
    // The device's entry is made first: once the preparation starts, nothing
    // fails.
    IKestrixPipelineDevice** stored = nullptr;
    if (device) {
      try {
        stored = &preparationDevices_[key];
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
    }
    if (!running) {
      AddRef();  // the thread's
      started = StartPreparationThread(key, pipeline, context, commandQueue, userData);
    }
    if (running || started) {
      if (stored && *stored != device) {
        AddRefQuietly(device);
        replaced = std::exchange(*stored, device);
      }
    } else if (stored) {
      preparationDevices_.erase(key);
    }
  }
  ReleaseQuietly(replaced);
  if (running) return S_FALSE;
  if (started) return S_OK;
  Release();  // the thread's, as none started
  return E_FAIL;
}

bool Codec::StartPreparationThread(PreparationKey key, uint32_t pipeline, void* context, void* commandQueue,
                                   void* userData) {
  try {
    preparationThreads_[key] = true;
    if (StartLibraryThread([this, key, pipeline, context, commandQueue, userData] {
          MarkEngineThread(this);
          RunPipelinePreparation(key, pipeline, context, commandQueue, userData);
        })) {
      return true;
    }
  } catch (const std::exception&) {
    // no room to note the preparation
  }
  preparationThreads_.erase(key);
  return false;
}

void Codec::RunPipelinePreparation(PreparationKey key, uint32_t pipeline, void* context, void* commandQueue,
                                   void* userData) {
  HRESULT hr = EnsurePipelineReady();
  if (SUCCEEDED(hr)) {
    if (pipeline == kestrixPipelineCPU) {
      codecWorker_->Context().FreeCachedResources();
    } else if (PipelineObject* object = codecWorker_->Context().Object()) {
      hr = object->Prepare(context, commandQueue) ? S_OK : E_FAIL;
    } else {
      hr = E_INVALIDARG;
    }
  }
  IKestrixCallback* callback = TakeCallback();
  if (callback) CallHostQuietly([&] { callback->PreparePipelineComplete(userData, hr); });
  // The thread's codec reference goes while it still counts as running, so
  // that a host's release after FlushJobs is the last one. Should this be
  // the last, the destruction (on a reaper) waits for the entry to go.
  Release();
  // The host's objects go, outside the lock, before the thread stops
  // counting as running: a FlushJobs that returns finds none held. A device
  // given for this pair meanwhile goes too, as it would have with the first.
  ReleaseQuietly(callback);
  for (;;) {
    IKestrixPipelineDevice* device = nullptr;
    {
      std::lock_guard guard(preparationLock_);
      if (auto found = preparationDevices_.find(key); found != preparationDevices_.end()) {
        device = found->second;
        preparationDevices_.erase(found);
      } else {
        preparationThreads_.erase(key);
        preparationDone_.notify_all();
        return;
      }
    }
    ReleaseQuietly(device);
  }
}

void Codec::WaitForPrepareThreads() {
  std::unique_lock guard(preparationLock_);
  preparationDone_.wait(guard, [this] { return preparationThreads_.empty(); });
}

HRESULT Codec::FlushJobs() {
  // From one of this codec's own threads the wait could never end.
  if (IsEngineThreadOf(this)) return E_FAIL;
  WaitForPrepareThreads();
  jobs_.WaitForZero();
  return S_OK;
}

HRESULT Codec::EnsurePipelineReady() {
  IKestrixResourceManager* snapshotManager = nullptr;
  HRESULT hr;
  {
    std::lock_guard guard(pipelineLock_);
    if (codecWorker_->IsPipelineReady()) return S_OK;
    const PipelineSettings settings = configuration_.TakeSnapshotAndFreeze();
    snapshotManager = settings.resourceManager;
    hr = codecWorker_->PreparePipeline(settings);
    if (FAILED(hr)) {
      codecWorker_->ReleasePipeline();
      configuration_.Unfreeze();
    }
  }
  ReleaseQuietly(snapshotManager);
  return hr;
}

HRESULT Codec::CreateDecodeJob(IKestrixJob** out, IUnknown* owner, uint8_t jobFlags, uint32_t mode,
                               IKestrixPost3DLUT* lut, JobBufferSet* buffers) {
  std::lock_guard guard(callbackLock_);
  HRESULT hr = callback_ ? EnsurePipelineReady() : E_INVALIDARG;
  if (SUCCEEDED(hr))
    hr = codecWorker_->CreateDecodeProcessJob(out, owner, jobFlags, mode, callback_, lut, buffers);
  if (FAILED(hr) && buffers && buffers->frameState.pointer) codecWorker_->Context().ReleaseJobBuffers(buffers);
  return hr;
}

HRESULT Codec::CreateDecodeJob(IKestrixJob** job, IUnknown* owner, uint8_t jobFlags, uint32_t mode,
                               IKestrixPost3DLUT* lut, const JobBufferSet& buffers) {
  JobBufferSet set = buffers;
  return CreateDecodeJob(job, owner, jobFlags, mode, lut, &set);
}

// The job is made after the callback lock is let go: making it takes the
// clip's locks, under which a sidecar parse may report through the callback lock.
HRESULT Codec::CreateReadJob(IKestrixJob** job, uint64_t frameIndex, api::Clip* clip, void* bitstream,
                             uint64_t bitstreamSizeBytes) {
  if (!job) return E_POINTER;
  *job = nullptr;
  IKestrixCallback* callback = TakeCallback();
  if (!callback) return E_INVALIDARG;
  HRESULT hr = E_INVALIDARG;
  if (clip) {
    ReadJobAllocator& allocator = readAllocator_ ? *readAllocator_ : DefaultReadJobAllocator();
    hr = ReadJob::Create(job, ReadJob::Engine{*this, readWorker_, cpuBuffers_, allocator}, *clip, callback,
                         ReadJob::Request{frameIndex, bitstream, bitstreamSizeBytes});
  }
  ReleaseQuietly(callback);
  return hr;
}

// The job is made after the callback lock is let go: making it takes the
// clip's reader lock, whose sidecar reports take the callback lock.
HRESULT Codec::CreateTrimJob(IKestrixJob** job, api::Clip* clip, const char* fileName, uint64_t frameIndex,
                             uint64_t frameCount, IKestrixClipProcessingAttributes* clipAttributes,
                             IKestrixFrameProcessingAttributes* frameAttributes) {
  if (!job) return E_POINTER;
  IKestrixCallback* callback = TakeCallback();
  if (!callback) return E_INVALIDARG;
  TrimJobRequest request;
  request.path = fileName;
  request.firstFrame = frameIndex;
  request.frameCount = frameCount;
  request.clip = clip;
  request.clipAttributes = clipAttributes;
  request.frameAttributes = frameAttributes;
  request.callback = callback;
  const HRESULT hr = TrimJob::Create(TrimJobEngine{trimWorker_, &jobs_, this, cpuBuffers_}, request, job);
  ReleaseQuietly(callback);
  return hr;
}

void Codec::ReportSidecar(bool error, IKestrixClip* clip, const char* fileName, uint32_t line, const char* text) {
  IKestrixCallback* callback = TakeCallback();
  if (!callback) return;
  BSTR file = api::MakeBstr(fileName);
  BSTR message = api::MakeBstr(text);
  CallHostQuietly([&] {
    if (error) {
      callback->SidecarMetadataParseError(clip, file, line, message);
    } else {
      callback->SidecarMetadataParseWarning(clip, file, line, message);
    }
  });
  SysFreeString(file);
  SysFreeString(message);
  ReleaseQuietly(callback);
}

void Codec::ReportSidecarWarning(IKestrixClip* clip, const char* fileName, uint32_t line, const char* text) {
  ReportSidecar(false, clip, fileName, line, text);
}

void Codec::ReportSidecarError(IKestrixClip* clip, const char* fileName, uint32_t line, const char* text) {
  ReportSidecar(true, clip, fileName, line, text);
}

void Codec::NotifyJobDone() {
  readWorker_.Wake();
  codecWorker_->Wake();
  trimWorker_.Wake();
}

// Pipeline buffers exist only once a pipeline is prepared; until then the
// codec answers as the CPU pipeline it starts with.
bool Codec::IsCpuPipeline() {
  return !codecWorker_->IsPipelineReady() || codecWorker_->ConfiguredPipeline() == kestrixPipelineCPU;
}

uint32_t Codec::BufferType() {
  return IsCpuPipeline() ? kestrixResourceTypeBufferCPU : PipelineBufferType(codecWorker_->ConfiguredPipeline());
}

void* Codec::AllocateBuffer(void* context, void* commandQueue, uint64_t sizeBytes, uint32_t usage) {
  if (IsCpuPipeline() || sizeBytes > UINT32_MAX) return nullptr;
  return codecWorker_->Context().AllocateBuffer(context, commandQueue, static_cast<uint32_t>(sizeBytes), usage);
}

void Codec::ReleaseBuffer(void* context, void* commandQueue, void* resource) {
  if (!codecWorker_->IsPipelineReady()) return;
  codecWorker_->Context().ReleaseBuffer(context, commandQueue, resource);
}

bool Codec::CopyHostToBuffer(void* context, void* commandQueue, const void* source, uint64_t sizeBytes,
                             void* destination) {
  if (!codecWorker_->IsPipelineReady()) return false;
  PipelineServices* services = codecWorker_->Context().Services();
  if (!services || sizeBytes > UINT32_MAX) return false;
  return services->CopyHostToBuffer(context, commandQueue, const_cast<void*>(source),
                                    static_cast<uint32_t>(sizeBytes), destination, 0, true);
}

bool Codec::CopyBuffer(void* context, void* commandQueue, void* source, void* destination, uint64_t sizeBytes) {
  if (!codecWorker_->IsPipelineReady()) return false;
  PipelineServices* services = codecWorker_->Context().Services();
  if (!services || sizeBytes > UINT32_MAX) return false;
  return services->CopyBuffer(context, commandQueue, source, 0, destination, 0, static_cast<uint32_t>(sizeBytes),
                              true);
}

HRESULT CreateCodecWithOptions(IKestrixFactory* factory, const CodecOptions& options, IKestrix** codec) {
  if (!codec) return E_POINTER;
  try {
    *codec = new Codec(factory, options);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace kestrix

namespace kestrix::api {

HRESULT CreateCodecObject(IKestrixFactory* factory, IKestrix** codec) noexcept {
  return CreateCodecWithOptions(factory, CodecOptions{}, codec);
}

}  // namespace kestrix::api
