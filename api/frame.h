#pragma once
// One frame of a clip, as a read job delivers it: its bitstream (the frame
// header first), its per-frame values, and the resource format and scale a
// host chooses for its decode-and-process job. No lock: the host must not
// change format or scale while another thread builds a request.
#include <atomic>
#include <cstdint>

#include "api/clip_processing_settings.h"
#include "api/com_ref.h"
#include "api/frame_state.h"
#include "KestrixAPI.h"
#include "jobs/cpu_buffer_source.h"
#include "jobs/job_buffers.h"
#include "movie/per_frame_record.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class Clip;
class Post3DLUT;

class Frame final : CountedObject,
                    public IKestrixFrame,
                    public IKestrixFrameEx,
                    public IKestrixFrameProcessingAttributes,
                    public IKestrixFilteredMetadata {
 public:
  // An empty frame holding a reference on its clip.
  static ComRef<Frame> Create(Clip& clip);

  // Takes the frame's index, record and bitstream. `owned` bitstreams are
  // freed with free(). The header counts only when `headerValidated` says
  // the bitstream was read whole and its header passed validation.
  void Assign(std::uint64_t frameIndex, const PerFrameMetadataRecord& record, void* bitstream,
              std::uint32_t bitstreamSizeBytes, bool owned, bool headerValidated);
  // The same for a CPU buffer taken from `source` (the codec's), which the
  // frame gives back to it when it lets go of the bitstream.
  void Assign(std::uint64_t frameIndex, const PerFrameMetadataRecord& record, void* bitstream,
              std::uint32_t bitstreamSizeBytes, CpuBufferSource& source, bool headerValidated);

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IKestrixFrame
  HRESULT GetFrameIndex(std::uint64_t* index) override;
  HRESULT GetTimecode(BSTR* timecode) override;
  HRESULT GetMetadataIterator(IKestrixMetadataIterator** it) override;
  HRESULT GetMetadata(BSTR key, VARIANT* value) override;
  HRESULT SetMetadata(BSTR key, VARIANT* value) override;
  HRESULT CloneFrameProcessingAttributes(IKestrixFrameProcessingAttributes** attributes) override;
  HRESULT SetResolutionScale(KestrixResolutionScale scale) override;
  HRESULT GetResolutionScale(KestrixResolutionScale* scale) override;
  HRESULT SetResourceFormat(KestrixResourceFormat format) override;
  HRESULT GetResourceFormat(KestrixResourceFormat* format) override;
  HRESULT GetSensorRate(float* rate) override;
  HRESULT CreateJobDecodeAndProcessFrame(IKestrixClipProcessingAttributes* clipAttributes,
                                         IKestrixFrameProcessingAttributes* frameAttributes,
                                         IKestrixJob** job) override;

  // IKestrixFrameEx
  HRESULT GetBitStreamSizeBytes(std::uint32_t* size) override;
  HRESULT GetProcessedImageResolution(std::uint32_t* width, std::uint32_t* height) override;

  // IKestrixFrameProcessingAttributes
  HRESULT GetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) override;
  HRESULT SetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) override;
  HRESULT GetFrameAttributeRange(KestrixFrameProcessingAttribute attribute, VARIANT* valueMin, VARIANT* valueMax,
                                 std::uint32_t* isReadOnly) override;
  HRESULT GetFrameAttributeList(KestrixFrameProcessingAttribute attribute, VARIANT* array, ULONG* arrayElementCount,
                                std::uint32_t* isReadOnly) override;
  HRESULT GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) override;

  // IKestrixFilteredMetadata
  HRESULT GetFilteredMetadataIterator(KestrixMetadataIteratorFilter filter, IKestrixMetadataIterator** it) override;
  HRESULT GetFilteredMetadata(BSTR key, VARIANT* value) override;
  HRESULT SetFilteredMetadata(BSTR key, VARIANT* value) override;

  // Fills `state` for a request with these attribute objects (null: the
  // clip's and the frame's own) and returns the LUT the state was sized for
  // (null without one). Throws when the frame has no valid header or an
  // attribute object is not one of ours.
  ComRef<Post3DLUT> PopulateFrameState(FrameState& state, std::uint8_t allowedJobFlags,
                                       IKestrixClipProcessingAttributes* clipAttributes,
                                       IKestrixFrameProcessingAttributes* frameAttributes);

  // The frame behind an interface pointer, with a reference held; null when
  // it is not a live frame of this library.
  static ComRef<Frame> FromInterface(IKestrixFrame* frame) noexcept;

  Clip& GetClip() noexcept { return clip_; }
  bool HasValidHeader() const noexcept { return headerValid_; }
  std::uint64_t FrameIndex() const noexcept { return frameIndex_; }
  // The frame's record with the clip's sidecar per-frame values applied.
  PerFrameMetadataRecord RecordWithSidecar();

 private:
  explicit Frame(Clip& clip);
  ~Frame();
  HRESULT GetMetadataValue(std::uint32_t filter, BSTR key, VARIANT* value);
  HRESULT SetMetadataValue(std::uint32_t filter, BSTR key, VARIANT* value);
  void FreeBitstream() noexcept;

  std::atomic<std::uint32_t> refs_{1};
  std::uint64_t frameIndex_ = 0;
  Clip& clip_;
  void* bitstream_ = nullptr;
  std::uint32_t bitstreamSizeBytes_ = 0;
  JobBufferOwnership bitstreamOwnership_ = JobBufferOwnership::None;
  CpuBufferSource* bitstreamSource_ = nullptr;  // for a ManagedCpu bitstream
  bool headerValid_ = false;
  PerFrameMetadataRecord record_ = DefaultPerFrameMetadataRecord();
  KestrixResourceFormat resourceFormat_ = kestrixResourceFormatRGBAU8;
  KestrixResolutionScale resolutionScale_ = kestrixResolutionScaleFull;
  std::uint32_t scaleIndex_ = 0;
  std::uint8_t flip_ = 0;
};

// One of the nine resource formats.
bool IsResourceFormat(std::uint32_t format) noexcept;

}  // namespace kestrix::api
