// The clip's processing settings: their lazy build under the settings lock,
// the clip's IKestrixClipProcessingAttributes (whose changes go into the
// sidecar), snapshots for frame states and clones, and the clip's LUTs.
#include <string>
#include <vector>

#include "api/attribute_builders.h"
#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/clip_attribute_values.h"
#include "api/clip_processing_attributes.h"
#include "api/com_guard.h"
#include "api/post_3d_lut.h"
#include "api/variant_arrays.h"
#include "colour/camera_tables.h"
#include "movie/ktrx_metadata_iterator.h"
#include "sidecar/lut3d_data.h"

namespace kestrix::api {

// The unnamed parameter only proves that the caller holds the settings lock; the reader lock is
// taken inside it, in that order. Built settings return without touching the reader, so a metadata
// change shows up only once settingsBuilt_ has been cleared. A failed build leaves the flag false,
// and the next call tries again.
bool Clip::EnsureSettingsBuilt(const ClipLock&) {
  if (openFailed_) return false;
  if (settingsBuilt_) return true;
  ClipLock lock(readerMutex_);
  // The reload comes first so that the build sees the values of the reloaded sidecar.
  reader_.ReloadSidecarIfNeeded();
  settingsBuilt_ = BuildClipProcessingSettings(reader_, settings_);
  return settingsBuilt_;
}

// Returns a copy made while the lock is held, so callers work on it with no clip lock. It throws
// when the settings cannot be built, which is why the HRESULT methods here call it inside Guarded.
ClipProcessingSettings Clip::SnapshotSettings() {
  ClipLock lock = LockSettings();
  if (!EnsureSettingsBuilt(lock)) throw std::runtime_error("No camera model for the clip's settings");
  return settings_;
}

HRESULT Clip::GetCameraType(BSTR* cameraType) {
  if (cameraType == nullptr) return E_POINTER;
  return Guarded([&]() -> HRESULT {
    const ClipProcessingSettings settings = SnapshotSettings();
    const CameraModelRecord* record = settings.cameraModel.Record();
    // A camera type at or beyond kCameraTypeCount counts as unknown, and the caller's BSTR is then
    // not written.
    if (record == nullptr || record->cameraType >= kCameraTypeCount) return E_FAIL;
    StdStringToBstr(cameraType, settings.cameraTypeName);
    return S_OK;
  });
}

HRESULT Clip::CloneClipProcessingAttributes(IKestrixClipProcessingAttributes** attributes) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = nullptr;
  const HRESULT made = Guarded([&]() -> HRESULT {
    *attributes = ClipProcessingAttributes::Create(SnapshotSettings(), codec_);
    return S_OK;
  });
  // Any failure becomes E_FAIL, so the caller cannot tell a missing camera from another cause.
  return FAILED(made) ? E_FAIL : S_OK;
}

HRESULT Clip::GetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // The settings lock is already released when the conversion runs, so copying out LUT data does
  // not hold up other users of the clip.
  return Guarded([&] { return ClipAttributeToVariant(SnapshotSettings(), attribute, value); });
}

HRESULT Clip::SetClipAttribute(KestrixClipProcessingAttribute attribute, VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  return Guarded([&]() -> HRESULT {
    const std::optional<KtrxMetadataKey> key = ClipKeyOfAttribute(attribute);
    if (!key) return E_INVALIDARG;
    // Highlight recovery depends on the camera, and ValidateProcessingValue has no case for it, so
    // support is checked here. The snapshot's lock is released before SetMetadataValue runs.
    if (*key == KtrxMetadataKey::HighlightRecovery) {
      const ClipProcessingSettings settings = SnapshotSettings();
      if (!settings.cameraModel.IsValid() || !settings.cameraModel.SupportsHighlightRecovery()) return E_INVALIDARG;
    }
    return SetMetadataValue(*key, value);
  });
}

HRESULT Clip::GetClipAttributeRange(KestrixClipProcessingAttribute attribute, VARIANT* valueMin, VARIANT* valueMax,
                                    std::uint32_t* isReadOnly) {
  return Guarded([&] {
    return BuildClipAttributeRange(SnapshotSettings().cameraModel, attribute, valueMin, valueMax, isReadOnly);
  });
}

HRESULT Clip::GetClipAttributeList(KestrixClipProcessingAttribute attribute, VARIANT* array,
                                   std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    return BuildClipAttributeList(SnapshotSettings().cameraModel, attribute, array, arrayElementCount, isReadOnly);
  });
}

HRESULT Clip::GetISOList(std::uint32_t* array, std::uint32_t* arrayElementCount, std::uint32_t* isReadOnly) {
  return Guarded([&] {
    // One snapshot supplies the camera, gain and constant flag, so the three belong together even
    // if another thread edits the clip meanwhile.
    const ClipProcessingSettings settings = SnapshotSettings();
    return BuildIsoListForAnalogGain(settings.cameraModel, settings.analogGain, settings.analogGainIsConstant ? 1 : 0,
                                     array, arrayElementCount, isReadOnly);
  });
}

HRESULT Clip::GetPost3DLUT(IKestrixPost3DLUT** lut) {
  if (lut == nullptr) return E_POINTER;
  *lut = nullptr;
  // Detach hands the reference to the caller, who must release it. The pointer is not tested
  // before S_OK is returned, so callers should check it for null.
  return Guarded([&]() -> HRESULT {
    *lut = ComRef<Post3DLUT>(SnapshotSettings().SelectedLut()).Detach();
    return S_OK;
  });
}

// Needs the settings lock, since it reads settings_ directly. A null value has nothing to check
// and passes even without a camera; for any other value a missing camera gives E_FAIL, whatever
// the key.
HRESULT Clip::ValidateProcessingValue(KtrxMetadataKey key, const VARIANT* value, const ClipLock& settingsLock) {
  if (value == nullptr) return S_OK;
  if (!EnsureSettingsBuilt(settingsLock) || !settings_.cameraModel.IsValid()) return E_FAIL;
  const auto index = static_cast<std::uint32_t>(key);
  // Only keys 43 to 68 are checked; 42 and 69 pass untouched. The bounds rest on the numbering of
  // KtrxMetadataKey, so renumbering it means changing them too.
  if (index < 43 || index > 68) return S_OK;
  // Reads bstrVal without looking at the type, so each use must first establish VT_BSTR.
  auto text = [&]() {
    std::string utf8;
    BstrToUtf8(value->bstrVal, utf8);
    return utf8;
  };
  switch (key) {
    case KtrxMetadataKey::ToneCurveContrast:
    case KtrxMetadataKey::ToneCurveSaturation:
    case KtrxMetadataKey::ToneCurveMidpoint:
    case KtrxMetadataKey::ToneCurveHighlights:
    case KtrxMetadataKey::ToneCurveShadows: {
      const FloatRange range = *ToneCurveRange(key);
      // The range test is written as a negated "inside" so that NaN is refused: both comparisons
      // are false for NaN, and the negation turns that into E_INVALIDARG.
      if (value->vt != VT_R4 || !(value->fltVal >= range.min && value->fltVal <= range.max)) return E_INVALIDARG;
      return S_OK;
    }
    case KtrxMetadataKey::ToneCurveVideoBlackLevel:
    case KtrxMetadataKey::GamutCompressionEnable:
      return value->vt == VT_UI2 && value->uiVal <= 1 ? S_OK : E_INVALIDARG;
    case KtrxMetadataKey::Post3DLutMode: {
      if (value->vt != VT_BSTR) return E_INVALIDARG;
      const std::optional<std::uint32_t> mode = Post3DLutModeOfText(text());
      // A mode may name a LUT only when the settings already hold it, so a sidecar LUT must be in
      // place before the mode is switched to it.
      if (mode == kPost3DLutEmbedded && !settings_.embeddedLut) return E_INVALIDARG;
      if (mode == kPost3DLutSidecar && !settings_.sidecarLut) return E_INVALIDARG;
      return S_OK;
    }
    case KtrxMetadataKey::Post3DLutSidecarName:
    case KtrxMetadataKey::Post3DLutSidecarTitle: return value->vt == VT_BSTR ? S_OK : E_INVALIDARG;
    case KtrxMetadataKey::Post3DLutSidecarSize: return value->vt == VT_UI2 ? S_OK : E_INVALIDARG;
    case KtrxMetadataKey::Post3DLutSidecarData: {
      VARTYPE element = VT_EMPTY;
      std::size_t count = 0;
      // The element type is looked at only after OneDimensionalArray has succeeded; bytes and
      // floats are both accepted.
      return OneDimensionalArray(value, &element, &count) && (element == VT_UI1 || element == VT_R4) ? S_OK
                                                                                                      : E_INVALIDARG;
    }
    case KtrxMetadataKey::ViewingGamma:
      return value->vt == VT_BSTR && GammaOfDisplayName(text()) ? S_OK : E_INVALIDARG;
    case KtrxMetadataKey::ViewingGamut:
      return value->vt == VT_BSTR && GamutOfDisplayName(text()) ? S_OK : E_INVALIDARG;
    case KtrxMetadataKey::ViewingGeneration:
      return value->vt == VT_UI2 && (value->uiVal == 4 || value->uiVal == 5) ? S_OK : E_INVALIDARG;
    default: return S_OK;
  }
}

// Collects name, title, size and data in one pass over the clip's metadata and returns null unless
// all four were read. The order of keys[] matters, because the loop below treats each position
// differently.
ComRef<Post3DLUT> Clip::CreatePost3DLUT(std::uint32_t source) {
  KtrxMetadataKey keys[4];
  if (source == kPost3DLutEmbedded) {
    keys[0] = KtrxMetadataKey::Post3DLutEmbeddedName, keys[1] = KtrxMetadataKey::Post3DLutEmbeddedTitle;
    keys[2] = KtrxMetadataKey::Post3DLutEmbeddedSize, keys[3] = KtrxMetadataKey::Post3DLutEmbeddedData;
  } else if (source == kPost3DLutSidecar) {
    keys[0] = KtrxMetadataKey::Post3DLutSidecarName, keys[1] = KtrxMetadataKey::Post3DLutSidecarTitle;
    keys[2] = KtrxMetadataKey::Post3DLutSidecarSize, keys[3] = KtrxMetadataKey::Post3DLutSidecarData;
  } else {
    return nullptr;
  }
  std::string name, title;
  std::uint32_t size = 0;
  std::vector<std::uint8_t> data;
  int counted = 0;
  try {
    // The lock ends with the try block, so the reader is free again before FromBytes is given the
    // codec.
    ClipLock lock(readerMutex_);
    reader_.ReloadSidecarIfNeeded();
    for (KtrxMetadataIterator it = reader_.MetadataIterator(); !it.IsEnd(); it.Next()) {
      const KtrxMetadataKey key = it.GetKey();
      // Asks for the length first, then reads into a buffer of that size. If 12 bytes are
      // announced and 11 arrive, it returns false and leaves the output unchanged; a length of
      // zero succeeds with an empty string. The bool adds 1 or 0 to the count.
      auto readBytes = [&](std::string& out) {
        std::uint64_t length = 0;
        it.GetData(nullptr, &length);
        std::string bytes(static_cast<std::size_t>(length), '\0');
        std::uint64_t read = length;
        if (length != 0) it.GetData(bytes.data(), &read);
        if (read != length) return false;
        out = std::move(bytes);
        return true;
      };
      if (key == keys[0]) {
        counted += readBytes(name);
      } else if (key == keys[1]) {
        counted += readBytes(title);
      } else if (key == keys[2]) {
        size = it.GetU16();
        ++counted;
      } else if (key == keys[3]) {
        std::string bytes;
        // The size is tested before readBytes allocates anything, so oversized data is skipped and
        // not counted.
        if (it.GetDataSize() <= Lut3DDataBytes(kLut3DMaxSize) && readBytes(bytes)) {
          data.assign(bytes.begin(), bytes.end());
          ++counted;
        }
      }
    }
  } catch (...) {
    // What was counted before the failure still counts.
  }
  // With name, title and size read but the data skipped, the count is 3 and there is no LUT. An
  // exception after the fourth value still leaves 4, and the LUT is made.
  if (counted != 4) return nullptr;
  try {
    return Post3DLUT::FromBytes(codec_, std::move(name), std::move(title), size, data.data(), data.size());
  } catch (...) {
    // A LUT that cannot be built looks the same to the caller as one that is absent.
    return nullptr;
  }
}

}  // namespace kestrix::api
