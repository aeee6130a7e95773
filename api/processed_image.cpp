/*
 * Presents the result buffers of one finished job as a reference-counted object whose getters
 * report size, format and buffer pointer. Construction fixes the shape and takes a reference on
 * the codec; AttachResult then moves the buffers in and picks the pipeline or the CPU result.
 * GetResource yields null until AttachResult has succeeded. The last Release gives the buffers
 * back and drops the codec.
 */
#include "api/processed_image.h"

#include <cstring>
#include <utility>

#include "api/codec.h"
#include "jobs/pipeline_context.h"

namespace kestrix {
namespace {

// Empties the source after the copy, so that only one of the two sets names the buffer and gives
// it back.
void Take(JobBuffer& to, JobBuffer& from) {
  to = from;
  from = JobBuffer{};
}

}  // namespace

ProcessedImage::ProcessedImage(Codec* codec, PipelineContext* context, const Shape& shape)
    : codec_(codec), context_(context), shape_(shape), resourceType_(shape.pipelineBufferType) {
  codec_->AddRef();
}

ProcessedImage::~ProcessedImage() {
  // The codec reference goes last: NotifyJobDone still needs the codec, and this reference may be
  // the one keeping it alive.
  context_->ReleaseJobBuffers(&buffers_);
  codec_->NotifyJobDone();
  codec_->Release();
}

HRESULT ProcessedImage::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixProcessedImage) {
    *object = static_cast<IKestrixProcessedImage*>(this);
    AddRef();
    return S_OK;
  }
  if (riid == IID_IKestrix) return codec_->QueryInterface(riid, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ProcessedImage::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ProcessedImage::Release() {
  // Acquire-release ordering makes earlier writes by other owners visible to the thread that
  // deletes. The count stays in a local because no member may be read after the delete.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT ProcessedImage::GetWidth(uint32_t* width) {
  if (!width) return E_POINTER;
  *width = shape_.width;
  return S_OK;
}

HRESULT ProcessedImage::GetHeight(uint32_t* height) {
  if (!height) return E_POINTER;
  *height = shape_.height;
  return S_OK;
}

HRESULT ProcessedImage::GetResource(void** resource) {
  if (!resource) return E_POINTER;
  *resource = resource_;
  return S_OK;
}

HRESULT ProcessedImage::GetResourceType(KestrixResourceType* type) {
  if (!type) return E_POINTER;
  *type = static_cast<KestrixResourceType>(resourceType_);
  return S_OK;
}

HRESULT ProcessedImage::GetResourceFormat(KestrixResourceFormat* format) {
  if (!format) return E_POINTER;
  *format = static_cast<KestrixResourceFormat>(shape_.resourceFormat);
  return S_OK;
}

HRESULT ProcessedImage::GetResourceSizeBytes(uint64_t* sizeBytes) {
  if (!sizeBytes) return E_POINTER;
  *sizeBytes = shape_.sizeBytes;
  return S_OK;
}

HRESULT ProcessedImage::GetResourceContextAndCommandQueue(void** context, void** commandQueue) {
  if (!context || !commandQueue) return E_POINTER;
  *context = buffers_.context;
  *commandQueue = buffers_.commandQueue;
  return S_OK;
}

bool ProcessedImage::AttachResult(JobBufferSet& jobBuffers, bool resultOnPipeline) {
  // A pipeline result without a pointer is handled as a CPU result.
  const bool onPipeline = resultOnPipeline && jobBuffers.processedPipeline.pointer;
  const JobBuffer& cpu = jobBuffers.processedCpu;
  const JobBuffer& hostCopy = jobBuffers.processedHostCopy;
  // The checks come before the first Take, so a refusal leaves the job's entries untouched. For a
  // 1000-byte image, a 1050-byte host copy fits a 1100-byte CPU buffer, while a 1200-byte copy is
  // refused.
  if (!onPipeline) {
    if (hostCopy.hostPointer) {
      if (hostCopy.sizeBytes < shape_.sizeBytes) return false;
      if (cpu.pointer && hostCopy.sizeBytes > cpu.sizeBytes) return false;
    } else if (!cpu.pointer || cpu.sizeBytes < shape_.sizeBytes) {
      return false;
    }
  }

  buffers_.context = jobBuffers.context;
  buffers_.commandQueue = jobBuffers.commandQueue;
  Take(buffers_.processedPipeline, jobBuffers.processedPipeline);
  Take(buffers_.processedCpu, jobBuffers.processedCpu);
  Take(buffers_.processedHostCopy, jobBuffers.processedHostCopy);

  if (onPipeline) {
    resourceType_ = shape_.pipelineBufferType;
    resource_ = buffers_.processedPipeline.pointer;
    resultOnPipeline_ = true;
    return true;
  }
  resultOnPipeline_ = false;
  resourceType_ = kestrixResourceTypeBufferCPU;
  // Read from buffers_, because cpu and hostCopy refer to the job's entries, which Take has just
  // emptied.
  const JobBuffer& copy = buffers_.processedHostCopy;
  if (copy.hostPointer) {
    if (buffers_.processedCpu.pointer) {
      std::memcpy(buffers_.processedCpu.pointer, copy.hostPointer, copy.sizeBytes);
    } else {
      // Without a CPU buffer the host copy itself serves as the CPU result. It is marked Borrowed
      // because the processedHostCopy entry beside it still names the same memory.
      buffers_.processedCpu = JobBuffer{copy.hostPointer, nullptr, copy.sizeBytes, JobBufferOwnership::Borrowed, 0, 0};
    }
  }
  resource_ = buffers_.processedCpu.pointer;
  return true;
}

}  // namespace kestrix
