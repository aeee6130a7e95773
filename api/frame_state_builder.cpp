// Frame::PopulateFrameState: the FrameState of one request from a frame and
// a pair of attribute objects.
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "api/clip.h"
#include "api/clip_settings_source.h"
#include "api/frame.h"
#include "api/post_3d_lut.h"
#include "jobs/decode_geometry.h"

namespace kestrix::api {

// Collects the clip settings and the frame record first, then fills the state. The header has to
// be copied before the crop and the buffer sizes are computed, since both read state.header. A
// throw after the first write leaves the state half filled, so the caller must discard it.
ComRef<Post3DLUT> Frame::PopulateFrameState(FrameState& state, std::uint8_t allowedJobFlags,
                                            IKestrixClipProcessingAttributes* clipAttributes,
                                            IKestrixFrameProcessingAttributes* frameAttributes) {
  // The header copy further down reads sizeof(FrameHeader) bytes from bitstream_ and relies on
  // this test.
  if (!headerValid_) throw std::runtime_error("The frame has no valid header");
  // The caller keeps its attribute objects alive for the call and the request
  // holds none past it: no reference is taken, so a host's AddRef or Release
  // never runs here.
  IKestrixClipProcessingAttributes* const clipObject =
      clipAttributes ? clipAttributes : static_cast<IKestrixClipProcessingAttributes*>(&clip_);
  IKestrixFrameProcessingAttributes* const frameObject =
      frameAttributes ? frameAttributes : static_cast<IKestrixFrameProcessingAttributes*>(this);

  // Only a settings source of ours is read; a host's object answering the
  // internal query with anything else fails the request.
  void* answer = nullptr;
  if (FAILED(clipObject->QueryInterface(IID_IKestrixClipProcessingAttributesInternal, &answer))) {
    throw std::runtime_error("Not a clip attribute object of this library");
  }
  // A successful query alone is not enough: the answer stays an untyped pointer until
  // RetainSettingsSource accepts it.
  RetainedSettingsSource source = RetainSettingsSource(answer);
  if (!source) throw std::runtime_error("Not a clip attribute object of this library");
  // All clip values below come from this one snapshot, so the source can be let go at once.
  const ClipProcessingSettings settings = source->SnapshotSettings();
  source.reset();

  PerFrameMetadataRecord record = DefaultPerFrameMetadataRecord();
  // The address passed is that of the record itself, not of a pointer slot: the object copies its
  // values straight into it. No reference comes back, so there is nothing to release.
  if (FAILED(frameObject->QueryInterface(IID_IKestrixFrameProcessingAttributesKtrxMetadata,
                                         reinterpret_cast<void**>(&record)))) {
    throw std::runtime_error("Not a frame attribute object of this library");
  }

  // No later line writes the key's reserved bytes; without this they would keep whatever the
  // caller's buffer held.
  std::memset(&state.colourSetupKey, 0, sizeof state.colourSetupKey);
  state.tag = FrameStateTag;
  state.allowedJobFlags = allowedJobFlags;
  state.flip = flip_;
  state.resourceFormat = resourceFormat_;
  std::memcpy(&state.header, bitstream_, sizeof(FrameHeader));

  ColourSetupKey& key = state.colourSetupKey;
  const CameraModel& camera = settings.cameraModel;
  // Record() and Variant() are dereferenced right after this, so the camera must be known to be
  // valid.
  if (!camera.IsValid()) throw std::runtime_error("No camera model in the settings");
  key.cameraType = camera.Record()->cameraType;
  key.cameraVariant = camera.Variant()->variantId;

  const CropRect requested{static_cast<std::uint32_t>(settings.cropRect.x), static_cast<std::uint32_t>(settings.cropRect.y),
                           static_cast<std::uint32_t>(settings.cropRect.width),
                           static_cast<std::uint32_t>(settings.cropRect.height)};
  // The scale index that comes back, not scaleIndex_, is stored and later used for the buffer
  // sizes, so the crop, the index and the sizes agree.
  const ScaledCrop crop = GetScaledCropRect(state.header, requested, static_cast<std::int32_t>(scaleIndex_));
  state.cropRect[0] = crop.rect.x;
  state.cropRect[1] = crop.rect.y;
  state.cropRect[2] = crop.rect.width;
  state.cropRect[3] = crop.rect.height;
  state.scaleIndex = static_cast<std::uint32_t>(crop.scaleIndex);

  // The clip-wide part of the key, the same for each frame that uses these settings.
  key.highlightRecovery = settings.highlightRecovery;
  key.toneCurveContrast = settings.toneCurveContrast;
  key.toneCurveSaturation = settings.toneCurveSaturation;
  key.toneCurveMidpoint = settings.toneCurveMidpoint;
  key.toneCurveHighlights = settings.toneCurveHighlights;
  key.toneCurveShadows = settings.toneCurveShadows;
  key.toneCurveBlackLevel = settings.toneCurveBlackLevel;
  key.toneCurveWhiteLevel = settings.toneCurveWhiteLevel;
  key.toneCurveVideoBlackLevel = settings.toneCurveVideoBlackLevel;
  key.gamut = settings.gamut;
  key.gamma = settings.gamma;
  key.colorScienceGen = settings.colorScienceGen;
  key.gamutCompressionEnable = settings.gamutCompressionEnable;

  // The part that can differ from frame to frame. The analog gain is taken from the record here,
  // not from settings.analogGain.
  key.whiteBalanceKelvin = record.whiteBalanceKelvin;
  key.whiteBalanceTint = record.whiteBalanceTint;
  key.exposure = record.exposure;
  key.iso = record.iso;
  key.analogGain = record.analogGain;
  key.asShotKelvin = record.asShotKelvin;
  key.asShotTint = record.asShotTint;

  // The request uses exactly the LUT it is sized for.
  ComRef<Post3DLUT> lut = settings.SelectedLut();
  // Zero in both fields means no LUT. Returning the same reference at the end keeps the measured
  // LUT alive, even if the clip selects another one meanwhile.
  state.post3DLutSize = lut ? lut->Size() : 0;
  state.post3DLutSizeBytes = lut ? static_cast<std::uint32_t>(lut->SizeBytes()) : 0;

  state.bitstreamSizeBytes = bitstreamSizeBytes_;
  const FrameBufferSizes sizes =
      GetFrameBufferSizes(state.header, allowedJobFlags, crop.scaleIndex, resourceFormat_, crop.rect);
  // The state holds 32-bit sizes. Without this test a size of 4294967296 bytes would be cut to 0
  // by the casts below and the host would allocate far too little.
  if (sizes.decodedBytes > UINT32_MAX || sizes.processedBytes > UINT32_MAX) {
    throw std::runtime_error("Frame buffers too large for a frame state");
  }
  state.decodedSizeBytes = static_cast<std::uint32_t>(sizes.decodedBytes);
  state.processedSizeBytes = static_cast<std::uint32_t>(sizes.processedBytes);
  state.processedWidth = sizes.processedWidth;
  state.processedHeight = sizes.processedHeight;
  return lut;
}

// The manual decoder flows' way to a frame's state (declared with them).
HRESULT PopulateFrameStateOfFrame(IKestrixFrame* frame, FrameState* state, std::uint8_t allowedJobFlags,
                                  IKestrixClipProcessingAttributes* clipAttributes,
                                  IKestrixFrameProcessingAttributes* frameAttributes) {
  if (state == nullptr) return E_POINTER;
  // The reference keeps the frame alive for the whole call. A pointer that is not a live frame of
  // this library gives null, and so E_FAIL.
  ComRef<Frame> ours = Frame::FromInterface(frame);
  if (!ours) return E_FAIL;
  try {
    // The returned LUT reference is dropped at once; this caller gets only the LUT's sizes, in the
    // state.
    ours->PopulateFrameState(*state, allowedJobFlags, clipAttributes, frameAttributes);
    return S_OK;
  } catch (...) {
    // No exception may cross into the host, so each failure, such as a missing header, becomes the
    // same E_FAIL.
    return E_FAIL;
  }
}

}  // namespace kestrix::api
