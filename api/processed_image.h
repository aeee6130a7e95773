#pragma once
// The processed pixels of one frame, handed to the host by ProcessComplete.
// The image owns its result buffers; its last release gives them back to the
// codec's resource manager.
#include <atomic>
#include <cstdint>

#include "KestrixAPI.h"
#include "jobs/job_buffers.h"
#include "platform/counted_object.h"

namespace kestrix {

class Codec;
class PipelineContext;

class ProcessedImage final : CountedObject, public IKestrixProcessedImage {
 public:
  struct Shape {
    uint32_t width;
    uint32_t height;
    uint32_t resourceFormat;
    uint32_t pipelineBufferType;
    uint32_t sizeBytes;
  };
  ProcessedImage(Codec* codec, PipelineContext* context, const Shape& shape);
  ProcessedImage(const ProcessedImage&) = delete;
  ProcessedImage& operator=(const ProcessedImage&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetWidth(uint32_t* width) override;
  HRESULT GetHeight(uint32_t* height) override;
  HRESULT GetResource(void** resource) override;
  HRESULT GetResourceType(KestrixResourceType* type) override;
  HRESULT GetResourceFormat(KestrixResourceFormat* format) override;
  HRESULT GetResourceSizeBytes(uint64_t* sizeBytes) override;
  HRESULT GetResourceContextAndCommandQueue(void** context, void** commandQueue) override;

  // Takes the result entries of a finished job. False, taking nothing, when
  // the result cannot be an image of this size: a CPU result or host copy
  // smaller than the image, or a host copy larger than the CPU buffer it
  // would be copied into.
  bool AttachResult(JobBufferSet& jobBuffers, bool resultOnPipeline);

  bool ResultOnPipeline() const { return resultOnPipeline_; }

 private:
  ~ProcessedImage();

  std::atomic<ULONG> refs_{1};
  Codec* codec_;
  PipelineContext* context_;
  Shape shape_;
  uint32_t resourceType_;
  void* resource_ = nullptr;
  JobBufferSet buffers_{};
  bool resultOnPipeline_ = false;
};

}  // namespace kestrix
