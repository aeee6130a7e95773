// Frame processing attributes, on the frame itself (its values are the
// frame's record with the clip's sidecar values; changes become sidecar
// values of that frame) and on detached copies.
#include "api/frame_processing_attributes.h"

#include "api/attribute_builders.h"
#include "api/clip.h"
#include "api/com_guard.h"
#include "api/frame.h"

namespace kestrix::api {

// ---- on the frame ----

HRESULT Frame::GetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) {
  // Works on the frame's record merged with the sidecar on each call, so a value changed through
  // the clip shows up without any cached copy to refresh.
  if (value == nullptr) return E_POINTER;
  return Guarded([&] { return FrameAttributeToVariant(RecordWithSidecar(), attribute, value); });
}

// Turns the attribute into a sidecar key and a typed value and hands both to the clip; record_
// itself is not touched. Only the VARIANT type is tested here. The detached object's setter also
// tests ranges and camera locks before it stores.
HRESULT Frame::SetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) {
  if (value == nullptr || attribute == kestrixFrameProcessingAttributeAnalogGain) return E_INVALIDARG;
  FrameValue stored;
  KtrxMetadataPerFrameKey key;
  switch (attribute) {
    case kestrixFrameProcessingAttributeWhiteBalanceKelvin:
      if (value->vt != VT_UI4) return E_INVALIDARG;
      key = KtrxMetadataPerFrameKey::WhiteBalanceKelvin, stored.kind = FrameValue::Kind::U32, stored.u32 = value->ulVal;
      break;
    case kestrixFrameProcessingAttributeWhiteBalanceTint:
      if (value->vt != VT_I2) return E_INVALIDARG;
      // The 16-bit tint is widened into s32 while kind stays S16: a VT_I2 of -20 is stored as s32
      // = -20. The kind tells a reader which member is set, so the two must be changed together.
      key = KtrxMetadataPerFrameKey::WhiteBalanceTint, stored.kind = FrameValue::Kind::S16, stored.s32 = value->iVal;
      break;
    case kestrixFrameProcessingAttributeExposure:
      if (value->vt != VT_R4) return E_INVALIDARG;
      key = KtrxMetadataPerFrameKey::Exposure, stored.kind = FrameValue::Kind::Float, stored.f32 = value->fltVal;
      break;
    case kestrixFrameProcessingAttributeISO:
      if (value->vt != VT_UI4) return E_INVALIDARG;
      key = KtrxMetadataPerFrameKey::Iso, stored.kind = FrameValue::Kind::U32, stored.u32 = value->ulVal;
      break;
    default: return E_INVALIDARG;
  }
  // Each case that reaches this line has set both key and stored; the others have returned.
  return clip_.SetFrameValue(frameIndex_, key, stored);
}

HRESULT Frame::GetFrameAttributeRange(KestrixFrameProcessingAttribute attribute, VARIANT* valueMin, VARIANT* valueMax,
                                      std::uint32_t* isReadOnly) {
  return Guarded([&] {
    return BuildFrameAttributeRange(clip_.SnapshotSettings().cameraModel, attribute, valueMin, valueMax, isReadOnly);
  });
}

HRESULT Frame::GetFrameAttributeList(KestrixFrameProcessingAttribute attribute, VARIANT* array,
                                     std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    // One snapshot supplies the camera, the constant-gain flag and the gain, so the three belong
    // together even if the clip's settings change during the call.
    const ClipProcessingSettings settings = clip_.SnapshotSettings();
    // A constant gain comes from the clip settings and the frame's record is not built at all;
    // otherwise the gain is this frame's own, sidecar included.
    const float gain = settings.analogGainIsConstant ? settings.analogGain : RecordWithSidecar().analogGain;
    return BuildFrameAttributeList(settings.cameraModel, gain, attribute, array, arrayElementCount, isReadOnly);
  });
}

HRESULT Frame::GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    const ClipProcessingSettings settings = clip_.SnapshotSettings();
    const float gain = settings.analogGainIsConstant ? settings.analogGain : RecordWithSidecar().analogGain;
    // The gain is chosen as in GetFrameAttributeList; the flag goes along as 1 or 0 because the
    // builder takes it as a number.
    return BuildIsoListForAnalogGain(settings.cameraModel, gain, settings.analogGainIsConstant ? 1 : 0, array,
                                     arrayElementCount, isReadOnly);
  });
}

// ---- detached ----

IKestrixFrameProcessingAttributes* FrameProcessingAttributes::Create(const ClipProcessingSettings& settings,
                                                                     const PerFrameMetadataRecord& record) {
  // refs_ starts at 1, and that first reference belongs to the caller, who ends it with Release.
  return new FrameProcessingAttributes(settings, record);
}

// Copies the values, so later changes to the frame's record do not reach this object.
// settings.analogGain is not kept: the lists below use the record's gain, whether or not the flag
// is set.
FrameProcessingAttributes::FrameProcessingAttributes(const ClipProcessingSettings& settings,
                                                     const PerFrameMetadataRecord& record)
    : cameraModel_(settings.cameraModel), analogGainIsConstant_(settings.analogGainIsConstant ? 1 : 0), record_(record) {}

HRESULT FrameProcessingAttributes::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Both ids give the same pointer, as COM identity requires. The cast matters because
  // CountedObject is also a base, so the interface pointer must be formed explicitly.
  if (riid == IID_IUnknown || riid == IID_IKestrixFrameProcessingAttributes) {
    AddRef();
    *object = static_cast<IKestrixFrameProcessingAttributes*>(this);
    return S_OK;
  }
  // This id does not follow the usual contract: object must point to a whole
  // PerFrameMetadataRecord, which is overwritten with a copy. No reference is added, so the caller
  // has nothing to release. PopulateFrameState reads a frame's values this way.
  if (riid == IID_IKestrixFrameProcessingAttributesKtrxMetadata) {
    *static_cast<PerFrameMetadataRecord*>(static_cast<void*>(object)) = record_;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Relaxed order is enough: whoever adds a reference already holds one, so the object cannot be
// destroyed meanwhile.
ULONG FrameProcessingAttributes::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG FrameProcessingAttributes::Release() {
  // fetch_sub returns the count before the call, so a 1 becomes 0 here and the object goes.
  // acq_rel makes the other threads' earlier writes visible to the one that deletes.
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // left is a local copy because no member may be read after the delete.
  return left;
}

HRESULT FrameProcessingAttributes::GetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) {
  return Guarded([&] { return FrameAttributeToVariant(record_, attribute, value); });
}

// Checks first and writes last, so a refused value leaves record_ as it was. Analog gain has no
// case and ends in the default, which makes it read-only here.
HRESULT FrameProcessingAttributes::SetFrameAttribute(KestrixFrameProcessingAttribute attribute, VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // The locks and the ISO entries come from the camera, so without one nothing can be set, not
  // even exposure, which needs neither.
  if (!cameraModel_.IsValid()) return E_FAIL;
  switch (attribute) {
    case kestrixFrameProcessingAttributeWhiteBalanceKelvin:
      // The type is tested first, so ulVal is read only when it is the active member. Both limits
      // are allowed: 2000 and 50000 pass, 1999 and 50001 do not.
      if (value->vt != VT_UI4 || cameraModel_.IsWhiteBalanceLocked() || value->ulVal < 2000 || value->ulVal > 50000) {
        return E_INVALIDARG;
      }
      record_.whiteBalanceKelvin = value->ulVal;
      return S_OK;
    case kestrixFrameProcessingAttributeWhiteBalanceTint:
      if (value->vt != VT_I2 || cameraModel_.IsWhiteBalanceLocked() || value->iVal < -150 || value->iVal > 150) {
        return E_INVALIDARG;
      }
      record_.whiteBalanceTint = value->iVal;
      return S_OK;
    case kestrixFrameProcessingAttributeExposure:
      // The negated form also refuses NaN: its comparisons are false, so the negation is true.
      // Testing for below -5 or above 5 instead would let NaN through.
      if (value->vt != VT_R4 || !(value->fltVal >= -5.0f && value->fltVal <= 5.0f)) return E_INVALIDARG;
      record_.exposure = value->fltVal;
      return S_OK;
    case kestrixFrameProcessingAttributeISO:
      // An ISO must have an entry in the camera's table; a number between two entries is refused.
      // The record's analog gain plays no part in this test.
      if (value->vt != VT_UI4 || cameraModel_.IsIsoLocked() || cameraModel_.FindIsoEntry(value->ulVal) == nullptr) {
        return E_INVALIDARG;
      }
      record_.iso = value->ulVal;
      return S_OK;
    default: return E_INVALIDARG;
  }
}

HRESULT FrameProcessingAttributes::GetFrameAttributeRange(KestrixFrameProcessingAttribute attribute, VARIANT* valueMin,
                                                          VARIANT* valueMax, std::uint32_t* isReadOnly) {
  return Guarded([&] { return BuildFrameAttributeRange(cameraModel_, attribute, valueMin, valueMax, isReadOnly); });
}

HRESULT FrameProcessingAttributes::GetFrameAttributeList(KestrixFrameProcessingAttribute attribute, VARIANT* array,
                                                         std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    return BuildFrameAttributeList(cameraModel_, record_.analogGain, attribute, array, arrayElementCount, isReadOnly);
  });
}

HRESULT FrameProcessingAttributes::GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    // The gain is the record's in both cases; the flag only tells the builder whether it is
    // constant.
    return BuildIsoListForAnalogGain(cameraModel_, record_.analogGain, analogGainIsConstant_, array, arrayElementCount,
                                     isReadOnly);
  });
}

}  // namespace kestrix::api
