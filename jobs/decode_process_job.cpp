/*
 * Carries one decode-and-process job from its construction to the host callback. The constructor
 * takes references and moves the buffer set in; Submit dispatches the first part and hands the job
 * to the codec worker for completion. A CPU job has one part, while a pipeline job first decodes
 * into host-mapped memory and is then dispatched again for its pipeline part. The flags
 * submitted_, aborted_ and spent_, changed under lock_, decide whether Submit or Abort may still
 * act.
 */
#include "jobs/decode_process_job.h"

#include <cstring>

#include "api/codec.h"
#include "api/processed_image.h"
#include "jobs/codec_worker.h"
#include "jobs/host_call.h"
#include "jobs/plugins/pipeline_services.h"

namespace kestrix {
namespace {

bool Aligned32(const void* p) { return reinterpret_cast<uintptr_t>(p) % 32 == 0; }

// Blanking the source leaves one owner, so the caller's set and the job cannot both release the
// buffer.
void MoveEntry(JobBuffer& to, JobBuffer& from) {
  to = from;
  to.reserved = 0;
  from = JobBuffer{};
}

}  // namespace

// ---------------------------------------------------------------- base

DecodeProcessJobBase::DecodeProcessJobBase(Codec* codec, CodecWorker* worker, IKestrixCallback* callback,
                                           int32_t expectedParts)
    : Job(&codec->Jobs()), codec_(codec), worker_(worker), callback_(callback), expectedParts_(expectedParts) {
  codec_->AddRef();
  AddRefQuietly(callback_);
}

DecodeProcessJobBase::~DecodeProcessJobBase() { ReleaseCodecLast(); }

// Drops the callback first and the codec last. Unregister is passed into the codec's release
// because the job list comes from the codec, whose last reference this may be.
void DecodeProcessJobBase::ReleaseCodecLast() {
  ReleaseQuietly(std::exchange(callback_, nullptr));
  if (codec_) {
    std::exchange(codec_, nullptr)->ReleaseFromJob([this] { Unregister(); });
  } else {
    Unregister();
  }
}

HRESULT DecodeProcessJobBase::Submit() {
  {
    std::lock_guard guard(lock_);
    if (submitted_ || aborted_ || spent_) return E_FAIL;
    // Set before lock_ is given up, so a second Submit or an Abort during Dispatch fails.
    submitted_ = true;
  }
  AddRef();  // the codec worker's until the job is completed
  const HRESULT hr = Dispatch();
  if (SUCCEEDED(hr)) {
    // From here the worker may complete the job and drop its reference at any moment, so only the
    // local hr is used afterwards.
    worker_->EnqueueSubmitted(this);
    return hr;
  }
  {
    std::lock_guard guard(lock_);
    submitted_ = false;
    // A failed dispatch is final: with spent_ set, later Submit and Abort calls return E_FAIL, as
    // the buffers may already have been given back.
    spent_ = true;
  }
  Release();
  return hr;
}

// Works only before submission; a job under way is not stopped. The buffers stay with the job
// until its destructor.
HRESULT DecodeProcessJobBase::Abort() {
  std::lock_guard guard(lock_);
  if (submitted_ || aborted_ || spent_) return E_FAIL;
  aborted_ = true;
  return S_OK;
}

// One failed part fails the whole job, whatever later parts report. finishedParts_ also tells
// Dispatch which pipeline part comes next.
void DecodeProcessJobBase::MarkPartDone(bool ok) {
  ++finishedParts_;
  succeeded_ = succeeded_ && ok;
}

// ---------------------------------------------------------------- job

DecodeProcessJob::DecodeProcessJob(Codec* codec, CodecWorker* worker, IKestrixCallback* callback,
                                   const Request& request, JobBufferSet* buffers)
    : DecodeProcessJobBase(codec, worker, callback, request.expectedParts),
      owner_(request.owner),
      lut_(request.lut),
      image_(request.image),
      mode_(request.mode),
      jobFlags_(request.jobFlags) {
  if (owner_) owner_->AddRef();
  if (lut_) lut_->AddRef();
  if (image_) image_->AddRef();

  descriptor_.resourceFormat = kestrixResourceFormatRGBAU8;
  descriptor_.framePassEnabled = 1;
  descriptor_.noiseFillEnabled = 1;
  descriptor_.processOnPipeline = request.processOnPipeline ? 1 : 0;

  if (request.checkedState) {
    std::memcpy(&stateCopy_, request.checkedState, sizeof stateCopy_);
    state_ = &stateCopy_;
  } else {
    // Read before the entries are moved below, since MoveEntry blanks buffers->frameState.
    state_ = static_cast<const FrameState*>(buffers->frameState.pointer);
  }
  descriptor_.frameHeader = &state_->header;
  descriptor_.cropRect = state_->cropRect;
  descriptor_.resourceFormat = state_->resourceFormat;
  descriptor_.scaleIndex = state_->scaleIndex;
  descriptor_.lut3dSize = state_->post3DLutSize;
  descriptor_.flip = state_->flip != 0 ? 1 : 0;

  JobBufferSet& own = descriptor_.buffers;
  MoveEntry(own.frameState, buffers->frameState);
  if (request.checkedState) {
    // The host's state is not read again: the engines see the job's copy.
    own.frameState = JobBuffer{&stateCopy_, nullptr, sizeof stateCopy_, JobBufferOwnership::Borrowed, 0, 0};
  }
  MoveEntry(own.bitstream, buffers->bitstream);
  MoveEntry(own.decodedCpu, buffers->decodedCpu);
  MoveEntry(own.processedCpu, buffers->processedCpu);
  MoveEntry(own.post3DLutCpu, buffers->post3DLutCpu);
  MoveEntry(own.decodedPipeline, buffers->decodedPipeline);
  MoveEntry(own.processedPipeline, buffers->processedPipeline);
  MoveEntry(own.post3DLutPipeline, buffers->post3DLutPipeline);
  MoveEntry(own.decodedStaging, buffers->decodedStaging);
  MoveEntry(own.processedHostCopy, buffers->processedHostCopy);
  MoveEntry(own.pipelineReserved, buffers->pipelineReserved);
  own.context = std::exchange(buffers->context, nullptr);
  own.commandQueue = std::exchange(buffers->commandQueue, nullptr);
}

// ReleaseBuffers goes through the worker and NotifyJobDone through codec_, so the codec reference
// is dropped after both.
DecodeProcessJob::~DecodeProcessJob() {
  ReleaseQuietly(std::exchange(lut_, nullptr));
  if (owner_) std::exchange(owner_, nullptr)->Release();
  if (image_) std::exchange(image_, nullptr)->Release();
  ReleaseBuffers();
  colourSetup_.reset();
  codec_->NotifyJobDone();
  ReleaseCodecLast();
}

// Can run more than once for a job: after a failed dispatch, in Complete and in the destructor. It
// therefore depends on ReleaseJobBuffers accepting a set it has already handled.
void DecodeProcessJob::ReleaseBuffers() { worker_->Context().ReleaseJobBuffers(&descriptor_.buffers); }

// A key the colour science cannot build, also one that makes the builder
// throw (a host's state can hold any key), has no colour set-up.
bool DecodeProcessJob::LookUpColourSetup() {
  if (!colourSetup_) {
    try {
      colourSetup_ = GetColourSetup(State().colourSetupKey);
    } catch (...) {
      return false;
    }
  }
  return static_cast<bool>(colourSetup_);
}

// The extra reference keeps the job alive until this call returns, even if its part finishes
// meanwhile. For a pipeline job in mode 0, finishedParts_ 0 sends the CPU decode and 1 sends the
// pipeline part.
HRESULT DecodeProcessJob::Dispatch() {
  AddRef();
  HRESULT hr;
  if (mode_ == 1 || mode_ == 2) {
    hr = DispatchManual();
  } else if (mode_ != 0) {
    hr = E_UNEXPECTED;
  } else if (!descriptor_.processOnPipeline) {
    hr = DispatchCpu();
  } else if (finishedParts_ == 0) {
    hr = DispatchFirstPipelinePart();
  } else {
    hr = DispatchSecondPipelinePart();
  }
  Release();
  return hr;
}

// Manual modes use the buffers the request brought: mode 1 on the CPU scheduler, mode 2 on the
// pipeline object. A failure releases none of them here; the destructor does.
HRESULT DecodeProcessJob::DispatchManual() {
  if (!LookUpColourSetup()) return E_INVALIDARG;
  if (mode_ == 1) {
    return worker_->Scheduler().SubmitDecodeJob(jobFlags_, colourSetup_.get(), &descriptor_, this) ? S_OK : E_FAIL;
  }
  PipelineObject* object = worker_->Context().Object();
  if (!object) return E_FAIL;
  return object->Submit(jobFlags_, colourSetup_.get(), &descriptor_, this) ? S_OK : E_FAIL;
}

HRESULT DecodeProcessJob::DispatchCpu() {
  PipelineContext& context = worker_->Context();
  JobBufferSet& set = descriptor_.buffers;
  const HRESULT hr = [&]() -> HRESULT {
    const uint32_t decodedSize = State().decodedSizeBytes;
    const uint32_t processedSize = State().processedSizeBytes;
    // Both entries are stored before the null check, so if just one allocation succeeds, the
    // failure path still finds and releases it.
    set.decodedCpu = JobBuffer{context.AllocateCpuBuffer(decodedSize), nullptr, decodedSize,
                               JobBufferOwnership::ManagedCpu, 0, 0};
    set.processedCpu = JobBuffer{context.AllocateCpuBuffer(processedSize), nullptr, processedSize,
                                 JobBufferOwnership::ManagedCpu, 0, 0};
    if (!set.decodedCpu.pointer || !set.processedCpu.pointer) return E_OUTOFMEMORY;
    if (!Aligned32(set.decodedCpu.pointer) || !Aligned32(set.processedCpu.pointer)) return E_FAIL;
    HRESULT result = S_OK;
    // A table buffer that came with the request takes precedence over lut_. Memory obtained from
    // lut_ is marked Borrowed, as the job does not own it.
    if (lut_ && !set.post3DLutCpu.pointer) {
      void* data = nullptr;
      result = lut_->GetResourceCPU(&data);
      if (FAILED(result)) return result;
      uint64_t lutBytes = 0;
      if (data) {
        const HRESULT sized = lut_->GetResourceSizeBytes(&lutBytes);
        if (FAILED(sized)) return sized;
        if (lutBytes <= UINT32_MAX)
          set.post3DLutCpu = JobBuffer{data, nullptr, static_cast<uint32_t>(lutBytes), JobBufferOwnership::Borrowed, 0, 0};
      }
    }
    if (!LookUpColourSetup()) return E_INVALIDARG;
    // Nothing may fail after a successful submit, as ReleaseBuffers would then take memory from a
    // running decode; result can hold only a success code by now.
    if (!worker_->Scheduler().SubmitDecodeJob(jobFlags_, colourSetup_.get(), &descriptor_, this)) return E_FAIL;
    return result;
  }();
  if (FAILED(hr)) ReleaseBuffers();
  return hr;
}

// Decodes on the CPU into a staging buffer mapped to host memory. The pipeline's own buffers are
// allocated here too, so a shortage shows before any decoding starts.
HRESULT DecodeProcessJob::DispatchFirstPipelinePart() {
  PipelineContext& context = worker_->Context();
  PipelineServices* services = context.Services();
  JobBufferSet& set = descriptor_.buffers;
  const HRESULT hr = [&]() -> HRESULT {
    if (!services) return E_FAIL;
    const uint32_t decodedSize = State().decodedSizeBytes;
    const uint32_t processedSize = State().processedSizeBytes;
    void* staging = context.AllocateBuffer(set.context, set.commandQueue, decodedSize,
                                           kestrixResourceUsageReadCPUWriteCPU);
    void* host = staging ? services->MapToHost(set.context, set.commandQueue, staging, decodedSize, 0, 3) : nullptr;
    set.decodedStaging = JobBuffer{staging, host, decodedSize,
                                   staging ? JobBufferOwnership::ManagedPipeline : JobBufferOwnership::None, 0, 0};
    // This is the mapped view of the staging buffer, marked Borrowed so that the memory is
    // released once, through decodedStaging.
    set.decodedCpu = JobBuffer{host, nullptr, decodedSize,
                               host ? JobBufferOwnership::Borrowed : JobBufferOwnership::None, 0, 0};
    if (!staging || !host) return E_OUTOFMEMORY;
    set.processedPipeline = JobBuffer{context.AllocateBuffer(set.context, set.commandQueue, processedSize,
                                                             kestrixResourceUsageReadCPUWriteGPU),
                                      nullptr, processedSize, JobBufferOwnership::ManagedPipeline, 0, 0};
    if (!set.processedPipeline.pointer) return E_OUTOFMEMORY;
    set.decodedPipeline = JobBuffer{context.AllocateBuffer(set.context, set.commandQueue, decodedSize,
                                                           kestrixResourceUsageReadGPUWriteGPU),
                                    nullptr, decodedSize, JobBufferOwnership::ManagedPipeline, 0, 0};
    if (!set.decodedPipeline.pointer) return E_OUTOFMEMORY;
    HRESULT result = S_OK;
    if (lut_ && !set.post3DLutPipeline.pointer) {
      uint64_t lutBytes = 0;
      result = lut_->GetResourceSizeBytes(&lutBytes);
      if (FAILED(result)) return result;
      if (lutBytes > UINT32_MAX) return E_OUTOFMEMORY;
      if (lutBytes > 0) {
        KestrixResourceType type{};
        void* resource = nullptr;
        result = lut_->GetResourceGPU(set.context, set.commandQueue, &type, &resource);
        set.post3DLutPipeline = JobBuffer{resource, nullptr, static_cast<uint32_t>(lutBytes),
                                          resource ? JobBufferOwnership::Borrowed : JobBufferOwnership::None, 0, 0};
        if (!resource) return E_OUTOFMEMORY;
        if (FAILED(result)) return result;
      }
    }
    // No colour set-up is passed. The second part looks it up, so a key that cannot be built fails
    // there and not in Submit.
    if (!worker_->Scheduler().SubmitDecodeJob(jobFlags_, nullptr, &descriptor_, this)) return E_FAIL;
    return result;
  }();
  if (FAILED(hr)) ReleaseBuffers();
  return hr;
}

HRESULT DecodeProcessJob::DispatchSecondPipelinePart() {
  PipelineContext& context = worker_->Context();
  JobBufferSet& set = descriptor_.buffers;
  // The mapping ends before the pipeline object gets the set, and decodedCpu is blanked with it
  // because it points into the mapped memory. A null hostPointer prevents a second unmap.
  if (set.decodedStaging.hostPointer) {
    if (PipelineServices* services = context.Services())
      services->UnmapFromHost(set.context, set.commandQueue, set.decodedStaging.pointer,
                              set.decodedStaging.hostPointer, 3);
    set.decodedStaging.hostPointer = nullptr;
    set.decodedCpu = JobBuffer{};
  }
  if (!LookUpColourSetup()) {
    ReleaseBuffers();
    return E_INVALIDARG;
  }
  PipelineObject* object = context.Object();
  if (!object || !object->Submit(jobFlags_, colourSetup_.get(), &descriptor_, this)) {
    ReleaseBuffers();
    return E_FAIL;
  }
  return S_OK;
}

void DecodeProcessJob::Complete() {
  HRESULT result = succeeded_ ? S_OK : E_FAIL;
  const bool producesImage = (jobFlags_ & JobFlagGroup::kProduceImage) != 0;
  if (result == S_OK && producesImage && image_) {
    const bool resultOnPipeline = mode_ == 2 || (mode_ == 0 && descriptor_.processOnPipeline);
    // The image takes its result from the buffer set, so this must come before ReleaseBuffers.
    if (!image_->AttachResult(descriptor_.buffers, resultOnPipeline)) result = E_FAIL;
  }
  // A failed job gives up its image now, and the callback receives null in its place.
  if (FAILED(result) && image_) std::exchange(image_, nullptr)->Release();
  ReleaseBuffers();
  // The buffers go back and the codec is told before the host is called, so a slow callback delays
  // neither.
  codec_->NotifyJobDone();
  if (!callback_) return;
  // The jobs behind one whose host callback throws still complete.
  CallHostQuietly([&] {
    if (producesImage) {
      // The image is passed without an added reference. The job's own lasts until its destructor,
      // so a host that keeps the image must add one.
      callback_->ProcessComplete(this, result, result == S_OK ? image_ : nullptr);
    } else {
      callback_->DecodeComplete(this, result);
    }
  });
}

}  // namespace kestrix
