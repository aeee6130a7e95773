#pragma once
// What clips, frames and post 3D LUT objects need of the codec that opened
// them. The codec implements ClipCodec; the clip side implements
// OpenClipObject, which IKestrix::OpenClip calls once its pipeline is ready.
//
// Calls into a ClipCodec are made with no clip lock held, so the codec may
// call back into the clip (its sidecar reports reach host callbacks).
#include <cstdint>

#include "include/kestrix_com.h"

struct IKestrix;
struct IKestrixClip;
struct IKestrixJob;
struct IKestrixPost3DLUT;
struct IKestrixClipProcessingAttributes;
struct IKestrixFrameProcessingAttributes;

namespace kestrix {
struct JobBufferSet;
}

namespace kestrix::api {

class Clip;

// GPU copies of post 3D LUT data, made through the codec worker's pipeline
// context. Any thread may call; the codec keeps it alive while it lives.
class LutPipelineAccess {
 public:
  // True while the prepared (or configured) pipeline is the CPU pipeline.
  virtual bool IsCpuPipeline() = 0;
  // The resource type FourCC of the pipeline's buffers.
  virtual std::uint32_t BufferType() = 0;
  // A pipeline buffer, or null when none can be had.
  virtual void* AllocateBuffer(void* context, void* commandQueue, std::uint64_t sizeBytes,
                               std::uint32_t usage) = 0;
  virtual void ReleaseBuffer(void* context, void* commandQueue, void* resource) = 0;
  // Blocking copies; false when the pipeline reports a failure.
  virtual bool CopyHostToBuffer(void* context, void* commandQueue, const void* source, std::uint64_t sizeBytes,
                                void* destination) = 0;
  virtual bool CopyBuffer(void* context, void* commandQueue, void* source, void* destination,
                          std::uint64_t sizeBytes) = 0;

 protected:
  ~LutPipelineAccess() = default;
};

class ClipCodec {
 public:
  // The codec's own interface: clips and LUT objects hold references on it,
  // and a clip answers it to QueryInterface(IID_IKestrix).
  virtual IKestrix* CodecInterface() = 0;

  // Sidecar parse problems, delivered to the host's callback (if any) on the
  // calling thread. Texts are UTF-8.
  virtual void ReportSidecarWarning(IKestrixClip* clip, const char* file, std::uint32_t line, const char* text) = 0;
  virtual void ReportSidecarError(IKestrixClip* clip, const char* file, std::uint32_t line, const char* text) = 0;

  // The decode job flags the prepared pipeline supports (0x0F, 0x71 or 0xF1).
  virtual std::uint8_t SupportedJobFlags() = 0;

  // A read job of one frame of `clip`, into the caller's buffer when one is
  // given (the caller checked index and arguments); E_INVALIDARG without a
  // callback, E_POINTER for a null out pointer.
  virtual HRESULT CreateReadJob(IKestrixJob** job, std::uint64_t frameIndex, Clip* clip, void* bitstream,
                                std::uint64_t bitstreamSizeBytes) = 0;

  // A decode-and-process job over `buffers`; on failure the codec gives back
  // every buffer of the set (the frame state included).
  virtual HRESULT CreateDecodeJob(IKestrixJob** job, IUnknown* owner, std::uint8_t jobFlags, std::uint32_t mode,
                                  IKestrixPost3DLUT* lut, const JobBufferSet& buffers) = 0;

  // A trim job of `clip` writing frames [frameIndex, frameIndex + frameCount)
  // to the UTF-8 path, with optional attribute objects.
  virtual HRESULT CreateTrimJob(IKestrixJob** job, Clip* clip, const char* fileName, std::uint64_t frameIndex,
                                std::uint64_t frameCount, IKestrixClipProcessingAttributes* clipAttributes,
                                IKestrixFrameProcessingAttributes* frameAttributes) = 0;

  virtual LutPipelineAccess& LutPipeline() = 0;

 protected:
  ~ClipCodec() = default;
};

// IKestrix::OpenClip's clip side: opens the file for `codec` (which the clip
// references from then on). S_OK with a new clip holding one reference for
// the caller; E_FAIL and nothing made when the clip cannot be opened.
HRESULT OpenClipObject(ClipCodec& codec, BSTR fileName, bool writeMetadataPerFrame, IKestrixClip** clip);

}  // namespace kestrix::api
