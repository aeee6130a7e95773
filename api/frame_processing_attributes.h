#pragma once
// A detached copy of one frame's processing inputs (white balance, exposure,
// ISO, analog gain) with the clip's camera. No lock: one thread at a time.
#include <atomic>
#include <cstdint>

#include "api/clip_processing_settings.h"
#include "KestrixAPI.h"
#include "movie/per_frame_record.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class FrameProcessingAttributes final : CountedObject, public IKestrixFrameProcessingAttributes {
 public:
  // A new object with one reference for the caller.
  static IKestrixFrameProcessingAttributes* Create(const ClipProcessingSettings& settings,
                                                   const PerFrameMetadataRecord& record);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) override;
  HRESULT SetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) override;
  HRESULT GetFrameAttributeRange(KestrixFrameProcessingAttribute attribute, VARIANT* valueMin, VARIANT* valueMax,
                                 std::uint32_t* isReadOnly) override;
  HRESULT GetFrameAttributeList(KestrixFrameProcessingAttribute attribute, VARIANT* array, ULONG* arrayElementCount,
                                std::uint32_t* isReadOnly) override;
  HRESULT GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) override;

 private:
  FrameProcessingAttributes(const ClipProcessingSettings& settings, const PerFrameMetadataRecord& record);
  virtual ~FrameProcessingAttributes() = default;

  CameraModel cameraModel_;
  std::uint32_t analogGainIsConstant_;
  PerFrameMetadataRecord record_;
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace kestrix::api
