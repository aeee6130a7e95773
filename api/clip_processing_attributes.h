#pragma once
// A detached copy of a clip's processing settings. Changes stay in the
// object; a host hands it to frame jobs, manual flows or trims to process
// with other settings. No lock: one thread at a time.
#include <cstdint>
#include <string>

#include "api/clip_codec.h"
#include "api/clip_processing_settings.h"
#include "api/clip_settings_source.h"
#include "api/com_ref.h"
#include "api/lut3d_buffer.h"
#include "KestrixAPI.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class ClipProcessingAttributes final : CountedObject,
                                       public IKestrixClipProcessingAttributes,
                                       public ClipSettingsSource {
 public:
  // A new object with one reference for the caller.
  static IKestrixClipProcessingAttributes* Create(ClipProcessingSettings settings, ClipCodec& codec);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) override;
  HRESULT SetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) override;
  HRESULT GetClipAttributeRange(KestrixClipProcessingAttribute attribute, VARIANT* valueMin, VARIANT* valueMax,
                                std::uint32_t* isReadOnly) override;
  HRESULT GetClipAttributeList(KestrixClipProcessingAttribute attribute, VARIANT* array, ULONG* arrayElementCount,
                               std::uint32_t* isReadOnly) override;
  HRESULT GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) override;
  HRESULT GetPost3DLUT(IKestrixPost3DLUT** lut) override;

  ClipProcessingSettings SnapshotSettings() override { return settings_; }
  void ReleaseSource() noexcept override { Release(); }

 private:
  ClipProcessingAttributes(ClipProcessingSettings settings, ClipCodec& codec);
  ~ClipProcessingAttributes();
  HRESULT StoreValue(std::uint32_t attribute, const VARIANT* value);
  // The sidecar LUT from the pending name, title, size and lattice.
  bool RebuildSidecarLut();

  ClipProcessingSettings settings_;
  ClipCodec& codec_;
  ComRef<IKestrix> codecReference_;
  Lut3DBuffer* pendingLutData_ = nullptr;
  std::string pendingLutName_;
  std::string pendingLutTitle_;
  std::uint32_t pendingLutSize_ = 0;
};

}  // namespace kestrix::api
