/*
 * Lets a host read and change a set of clip processing settings through VARIANTs, working on its
 * own settings object. A write is mapped from attribute to metadata key, checked for type and
 * range, and then stored in one field. The sidecar LUT is different: its name, title, size and
 * data arrive in separate calls, are kept as pending pieces, and the LUT is rebuilt after each
 * one. Ranges and lists are answered from the camera model held in the settings.
 */
#include "api/clip_processing_attributes.h"

#include <new>
#include <optional>

#include "api/attribute_builders.h"
#include "api/bstr_conversion.h"
#include "api/clip_attribute_values.h"
#include "api/com_guard.h"
#include "api/post_3d_lut.h"
#include "colour/camera_tables.h"

namespace kestrix::api {

IKestrixClipProcessingAttributes* ClipProcessingAttributes::Create(ClipProcessingSettings settings,
                                                                   ClipCodec& codec) {
  return new ClipProcessingAttributes(std::move(settings), codec);
}

// codec_ is a plain reference, so codecReference_ holds a counted one that keeps the codec alive
// as long as this object.
ClipProcessingAttributes::ClipProcessingAttributes(ClipProcessingSettings settings, ClipCodec& codec)
    : settings_(std::move(settings)), codec_(codec), codecReference_(ComRef<IKestrix>::Share(codec.CodecInterface())) {
  // Starting from the pieces of the current LUT lets a host replace just one, such as the title,
  // and still have a full set. The buffer reference obtained here is owned by this object and
  // released in the destructor or when new data replaces it.
  if (settings_.sidecarLut) {
    pendingLutName_ = settings_.sidecarLut->Name();
    pendingLutTitle_ = settings_.sidecarLut->Title();
    pendingLutSize_ = settings_.sidecarLut->Size();
    pendingLutData_ = settings_.sidecarLut->GetBuffer();
  }
}

ClipProcessingAttributes::~ClipProcessingAttributes() {
  Withdraw();
  if (pendingLutData_ != nullptr) pendingLutData_->Release();
}

HRESULT ClipProcessingAttributes::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IKestrixClipProcessingAttributes) {
    AddRef();
    *object = static_cast<IKestrixClipProcessingAttributes*>(this);
    return S_OK;
  }
  // Unlike the branch above, this one adds no reference: the pointer is borrowed and valid only
  // while the caller keeps the object alive by other means.
  if (riid == IID_IKestrixClipProcessingAttributesInternal) {
    *object = static_cast<ClipSettingsSource*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ClipProcessingAttributes::AddRef() { return AddSourceReference(); }

ULONG ClipProcessingAttributes::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const ULONG left = DropSourceReference();
  if (left == 0) delete this;
  return left;
}

HRESULT ClipProcessingAttributes::GetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) {
  return Guarded([&] { return ClipAttributeToVariant(settings_, attribute, value); });
}

HRESULT ClipProcessingAttributes::SetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // Without a valid camera model every write is refused, whatever the attribute.
  if (!settings_.cameraModel.IsValid()) return E_FAIL;
  return Guarded([&] { return StoreValue(attribute, value); });
}

// Ordinary attributes return from their own case. Only the four LUT pieces break out of the switch
// and reach the rebuild at the end, so a new case must return unless it changes a LUT piece.
HRESULT ClipProcessingAttributes::StoreValue(std::uint32_t attribute, const VARIANT* value) {
  // Call this only after checking for VT_BSTR, since it reads the string member of the VARIANT's
  // union.
  auto text = [&]() {
    std::string utf8;
    BstrToUtf8(value->bstrVal, utf8);
    return utf8;
  };
  // Accepts only a VT_UI2 of 0 or 1 and leaves the field alone otherwise.
  auto flag = [&](std::uint16_t& field) -> HRESULT {
    if (value->vt != VT_UI2 || value->uiVal > 1) return E_INVALIDARG;
    field = value->uiVal;
    return S_OK;
  };
  const std::optional<KtrxMetadataKey> key = ClipKeyOfAttribute(attribute);
  if (!key) return E_INVALIDARG;
  if (const std::optional<FloatRange> range = ToneCurveRange(*key)) {
    // Written as a negated in-range test so that NaN, which fails both comparisons, is refused;
    // testing for below or above the limits would let it through.
    if (value->vt != VT_R4 || !(value->fltVal >= range->min && value->fltVal <= range->max)) return E_INVALIDARG;
    // The order must follow the key enumeration from ToneCurveContrast on, because the key's
    // distance from it is the index: a key two further on writes the midpoint. ToneCurveRange must
    // therefore give a range only for keys that have a field here.
    float* fields[] = {&settings_.toneCurveContrast,   &settings_.toneCurveSaturation, &settings_.toneCurveMidpoint,
                       &settings_.toneCurveHighlights, &settings_.toneCurveShadows,    &settings_.toneCurveBlackLevel,
                       &settings_.toneCurveWhiteLevel};
    *fields[static_cast<std::uint32_t>(*key) - static_cast<std::uint32_t>(KtrxMetadataKey::ToneCurveContrast)] =
        value->fltVal;
    return S_OK;
  }
  switch (*key) {
    case KtrxMetadataKey::ViewingGeneration:
      if (value->vt != VT_UI2 || (value->uiVal != 4 && value->uiVal != 5)) return E_INVALIDARG;
      settings_.colorScienceGen = value->uiVal;
      return S_OK;
    case KtrxMetadataKey::ViewingGamma: {
      std::uint32_t index = 0;
      // text() runs only once the type is known to be a string. The index goes to a local first,
      // so an unknown name leaves the current gamma in place; the gamut case works the same way.
      if (value->vt != VT_BSTR || !LookupGammaIndex(text().c_str(), &index)) return E_INVALIDARG;
      settings_.gamma = index;
      return S_OK;
    }
    case KtrxMetadataKey::ViewingGamut: {
      std::uint32_t index = 0;
      if (value->vt != VT_BSTR || !LookupGamutIndex(text().c_str(), &index)) return E_INVALIDARG;
      settings_.gamut = index;
      return S_OK;
    }
    case KtrxMetadataKey::ToneCurveVideoBlackLevel: return flag(settings_.toneCurveVideoBlackLevel);
    case KtrxMetadataKey::HighlightRecovery:
      if (!settings_.cameraModel.SupportsHighlightRecovery()) return E_INVALIDARG;
      return flag(settings_.highlightRecovery);
    case KtrxMetadataKey::GamutCompressionEnable: {
      std::uint16_t enabled = 0;
      if (const HRESULT checked = flag(enabled); FAILED(checked)) return checked;
      settings_.gamutCompressionEnable = enabled;
      return S_OK;
    }
    case KtrxMetadataKey::Post3DLutMode: {
      if (value->vt != VT_BSTR) return E_INVALIDARG;
      const std::optional<std::uint32_t> mode = Post3DLutModeOfText(text());
      // The embedded or sidecar mode can be chosen only while that LUT exists, so a host must
      // complete the sidecar LUT before selecting it.
      if (!mode || (*mode == kPost3DLutEmbedded && !settings_.embeddedLut) ||
          (*mode == kPost3DLutSidecar && !settings_.sidecarLut)) {
        return E_INVALIDARG;
      }
      settings_.post3DLutMode = *mode;
      return S_OK;
    }
    case KtrxMetadataKey::Post3DLutSidecarName:
      if (value->vt != VT_BSTR) return E_INVALIDARG;
      pendingLutName_ = text();
      break;
    case KtrxMetadataKey::Post3DLutSidecarTitle:
      if (value->vt != VT_BSTR) return E_INVALIDARG;
      pendingLutTitle_ = text();
      break;
    case KtrxMetadataKey::Post3DLutSidecarSize:
      if (value->vt != VT_UI2) return E_INVALIDARG;
      pendingLutSize_ = value->uiVal;
      break;
    case KtrxMetadataKey::Post3DLutSidecarData: {
      Lut3DBuffer* lattice = nullptr;
      // Caught here so that data which cannot be converted is reported as an invalid argument. The
      // old buffer is released only after the new one exists, so a failure keeps the earlier data.
      try {
        lattice = Lut3DBufferFromFloatVariant(value);
      } catch (...) {
        return E_INVALIDARG;
      }
      if (pendingLutData_ != nullptr) pendingLutData_->Release();
      pendingLutData_ = lattice;
      break;
    }
    default: return E_INVALIDARG;
  }
  // S_FALSE means the piece was kept but there is no usable LUT yet. Starting with none, setting
  // name, title and size gives S_FALSE each time, and the data can then give S_OK.
  return RebuildSidecarLut() ? S_OK : S_FALSE;
}

bool ClipProcessingAttributes::RebuildSidecarLut() {
  // Dropped first, so a failed rebuild leaves no sidecar LUT rather than one that no longer
  // matches the pending pieces.
  settings_.sidecarLut.Reset();
  if (pendingLutSize_ == 0 || pendingLutTitle_.empty() || pendingLutName_.empty() || pendingLutData_ == nullptr) {
    return false;
  }
  try {
    // The LUT shares the pending buffer instead of copying it. An exception while it is made
    // counts as having no LUT, and the pieces stay for the next attempt.
    settings_.sidecarLut = Post3DLUT::SharingBuffer(codec_, pendingLutName_, pendingLutTitle_, pendingLutSize_,
                                                    pendingLutData_);
    return true;
  } catch (...) {
    return false;
  }
}

HRESULT ClipProcessingAttributes::GetClipAttributeRange(KestrixClipProcessingAttribute attribute, VARIANT* valueMin,
                                                        VARIANT* valueMax, std::uint32_t* isReadOnly) {
  return Guarded([&] { return BuildClipAttributeRange(settings_.cameraModel, attribute, valueMin, valueMax, isReadOnly); });
}

HRESULT ClipProcessingAttributes::GetClipAttributeList(KestrixClipProcessingAttribute attribute, VARIANT* array,
                                                       std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    return BuildClipAttributeList(settings_.cameraModel, attribute, array, arrayElementCount, isReadOnly);
  });
}

HRESULT ClipProcessingAttributes::GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    // The ISO list depends on the analog gain in these settings as well as on the camera model,
    // and on whether that gain is constant.
    return BuildIsoListForAnalogGain(settings_.cameraModel, settings_.analogGain,
                                     settings_.analogGainIsConstant ? 1 : 0, array, arrayElementCount, isReadOnly);
  });
}

// Detach hands the reference to the caller, who must release it.
HRESULT ClipProcessingAttributes::GetPost3DLUT(IKestrixPost3DLUT** lut) {
  if (lut == nullptr) return E_POINTER;
  *lut = ComRef<Post3DLUT>(settings_.SelectedLut()).Detach();
  return S_OK;
}

}  // namespace kestrix::api
