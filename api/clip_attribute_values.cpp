/*
 * Converts between the clip processing settings and the forms callers use: VARIANT values, clip
 * metadata keys and display names. The functions take no lock and keep no state, so a caller
 * passes in settings it owns or has locked. A read goes straight through ClipAttributeToVariant. A
 * write starts at ClipKeyOfAttribute, and the key it yields decides which range or name list the
 * value is checked against. Settings hold names as positions in the name tables, and the same
 * tables serve both directions, so reordering a table changes what a stored number means.
 */
#include "api/clip_attribute_values.h"

#include <string_view>

#include "api/post_3d_lut.h"
#include "api/variant_shapes.h"
#include "colour/gamma_lut.h"
#include "movie/metadata_names.h"

namespace kestrix::api {
namespace {

// Compares exactly, including case, and stops at the first match, so the result lies in 0 to N -
// 1. The third name of a table gives 2, and a text that differs only in case gives an empty
// result.
template <std::size_t N>
std::optional<std::uint32_t> IndexIn(const std::array<std::string_view, N>& names, const std::string& text) {
  for (std::uint32_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

// A string_view need not end in a null character, so the name is copied into a std::string first.
// That temporary lives until SetVariantText has returned.
HRESULT SetVariantName(VARIANT* value, std::string_view name) {
  return SetVariantText(value, std::string(name).c_str());
}

// The VARIANT is initialised before the LUT is tested, so a missing LUT gives E_FAIL with an empty
// value rather than the caller's old contents. VariantInit frees nothing, so a caller reusing a
// VARIANT must clear it beforehand.
HRESULT LutToVariant(const ComRef<Post3DLUT>& lut, std::uint32_t part, VARIANT* value) {
  VariantInit(value);
  if (!lut) return E_FAIL;
  switch (part) {
    case 0: return lut->NameToVariant(value);
    case 1: return lut->TitleToVariant(value);
    case 2: return lut->SizeToVariant(value);
    default: return lut->DataToVariant(value);
  }
}

}  // namespace

// An unknown attribute returns E_INVALIDARG and leaves the VARIANT as it was, while a failed name
// or LUT lookup leaves it empty.
HRESULT ClipAttributeToVariant(const ClipProcessingSettings& s, std::uint32_t attribute, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  switch (attribute) {
    case kestrixClipProcessingAttributeColorScienceGen: return SetVariantU16(value, s.colorScienceGen);
    case kestrixClipProcessingAttributeGamma:
      VariantInit(value);
      // The stored index is checked before the table is read: with N names, index N gives E_FAIL
      // instead of a read past the end.
      return s.gamma < kGammaNames.size() ? SetVariantName(value, kGammaNames[s.gamma]) : E_FAIL;
    case kestrixClipProcessingAttributeGamut:
      VariantInit(value);
      return s.gamut < kGamutNames.size() ? SetVariantName(value, kGamutNames[s.gamut]) : E_FAIL;
    case kestrixClipProcessingAttributeToneCurveContrast: return SetVariantFloat32(value, s.toneCurveContrast);
    case kestrixClipProcessingAttributeToneCurveSaturation: return SetVariantFloat32(value, s.toneCurveSaturation);
    case kestrixClipProcessingAttributeToneCurveMidpoint: return SetVariantFloat32(value, s.toneCurveMidpoint);
    case kestrixClipProcessingAttributeToneCurveHighlights: return SetVariantFloat32(value, s.toneCurveHighlights);
    case kestrixClipProcessingAttributeToneCurveShadows: return SetVariantFloat32(value, s.toneCurveShadows);
    case kestrixClipProcessingAttributeToneCurveBlackLevel: return SetVariantFloat32(value, s.toneCurveBlackLevel);
    case kestrixClipProcessingAttributeToneCurveWhiteLevel: return SetVariantFloat32(value, s.toneCurveWhiteLevel);
    case kestrixClipProcessingAttributeToneCurveVideoBlackLevel:
      return SetVariantU16(value, s.toneCurveVideoBlackLevel);
    case kestrixClipProcessingAttributeHighlightRecovery: return SetVariantU16(value, s.highlightRecovery);
    case kestrixClipProcessingAttributeGamutCompressionEnable:
      // Reports the switch as resolved from the stored setting and the colour science generation,
      // so the answer can differ from the raw field.
      return SetVariantU16(value, ResolveGamutCompressionEnable(s.gamutCompressionEnable, s.colorScienceGen) ? 1 : 0);
    case kestrixClipProcessingAttributeAnalogGain: return SetVariantFloat32(value, s.analogGain);
    case kestrixClipProcessingAttributeAnalogGainIsConstant: return SetVariantU16(value, s.analogGainIsConstant);
    case kestrixClipProcessingAttributePost3DLUTMode:
      VariantInit(value);
      return s.post3DLutMode < kPost3DLutModeNames.size() ? SetVariantName(value, kPost3DLutModeNames[s.post3DLutMode])
                                                          : E_FAIL;
    // The second argument picks the part in LutToVariant: 0 name, 1 title, 2 size, 3 data.
    case kestrixClipProcessingAttributeEmbeddedPost3DLUTName: return LutToVariant(s.embeddedLut, 0, value);
    case kestrixClipProcessingAttributeEmbeddedPost3DLUTTitle: return LutToVariant(s.embeddedLut, 1, value);
    case kestrixClipProcessingAttributeEmbeddedPost3DLUTSize: return LutToVariant(s.embeddedLut, 2, value);
    case kestrixClipProcessingAttributeEmbeddedPost3DLUTData: return LutToVariant(s.embeddedLut, 3, value);
    case kestrixClipProcessingAttributeSidecarPost3DLUTName: return LutToVariant(s.sidecarLut, 0, value);
    case kestrixClipProcessingAttributeSidecarPost3DLUTTitle: return LutToVariant(s.sidecarLut, 1, value);
    case kestrixClipProcessingAttributeSidecarPost3DLUTSize: return LutToVariant(s.sidecarLut, 2, value);
    case kestrixClipProcessingAttributeSidecarPost3DLUTData: return LutToVariant(s.sidecarLut, 3, value);
    default: return E_INVALIDARG;
  }
}

// This switch decides what can be written. Analog gain, its constant flag and the embedded LUT
// values can be read above but have no key here, so Clip::SetClipAttribute refuses them. A new
// writable attribute needs a case in both switches.
std::optional<KtrxMetadataKey> ClipKeyOfAttribute(std::uint32_t attribute) noexcept {
  switch (attribute) {
    case kestrixClipProcessingAttributeColorScienceGen: return KtrxMetadataKey::ViewingGeneration;
    case kestrixClipProcessingAttributeGamma: return KtrxMetadataKey::ViewingGamma;
    case kestrixClipProcessingAttributeGamut: return KtrxMetadataKey::ViewingGamut;
    case kestrixClipProcessingAttributeToneCurveContrast: return KtrxMetadataKey::ToneCurveContrast;
    case kestrixClipProcessingAttributeToneCurveSaturation: return KtrxMetadataKey::ToneCurveSaturation;
    case kestrixClipProcessingAttributeToneCurveMidpoint: return KtrxMetadataKey::ToneCurveMidpoint;
    case kestrixClipProcessingAttributeToneCurveHighlights: return KtrxMetadataKey::ToneCurveHighlights;
    case kestrixClipProcessingAttributeToneCurveShadows: return KtrxMetadataKey::ToneCurveShadows;
    case kestrixClipProcessingAttributeToneCurveVideoBlackLevel: return KtrxMetadataKey::ToneCurveVideoBlackLevel;
    case kestrixClipProcessingAttributeToneCurveBlackLevel: return KtrxMetadataKey::ToneCurveBlackLevel;
    case kestrixClipProcessingAttributeToneCurveWhiteLevel: return KtrxMetadataKey::ToneCurveWhiteLevel;
    case kestrixClipProcessingAttributeHighlightRecovery: return KtrxMetadataKey::HighlightRecovery;
    case kestrixClipProcessingAttributePost3DLUTMode: return KtrxMetadataKey::Post3DLutMode;
    case kestrixClipProcessingAttributeSidecarPost3DLUTName: return KtrxMetadataKey::Post3DLutSidecarName;
    case kestrixClipProcessingAttributeSidecarPost3DLUTTitle: return KtrxMetadataKey::Post3DLutSidecarTitle;
    case kestrixClipProcessingAttributeSidecarPost3DLUTSize: return KtrxMetadataKey::Post3DLutSidecarSize;
    case kestrixClipProcessingAttributeSidecarPost3DLUTData: return KtrxMetadataKey::Post3DLutSidecarData;
    case kestrixClipProcessingAttributeGamutCompressionEnable: return KtrxMetadataKey::GamutCompressionEnable;
    default: return std::nullopt;
  }
}

// Clip::ValidateProcessingValue dereferences the result unchecked for contrast, saturation,
// midpoint, highlights and shadows, so those five entries must stay.
std::optional<FloatRange> ToneCurveRange(KtrxMetadataKey key) noexcept {
  switch (key) {
    // Both ends are allowed: a contrast of 1.998 passes, 2.0 does not.
    case KtrxMetadataKey::ToneCurveContrast: return FloatRange{0.002f, 1.998f};
    case KtrxMetadataKey::ToneCurveSaturation: return FloatRange{0.0f, 4.0f};
    case KtrxMetadataKey::ToneCurveMidpoint: return FloatRange{0.0f, 1.0f};
    case KtrxMetadataKey::ToneCurveHighlights: return FloatRange{0.0f, 1.998f};
    case KtrxMetadataKey::ToneCurveShadows: return FloatRange{0.002f, 2.0f};
    case KtrxMetadataKey::ToneCurveBlackLevel: return FloatRange{-1.0f, 1.0f};
    case KtrxMetadataKey::ToneCurveWhiteLevel: return FloatRange{0.0f, 2.0f};
    default: return std::nullopt;
  }
}

// The index is compared with kPost3DLutEmbedded and kPost3DLutSidecar, so the order of the names
// must agree with those constants.
std::optional<std::uint32_t> Post3DLutModeOfText(const std::string& text) noexcept {
  return IndexIn(kPost3DLutModeNames, text);
}
// Gives the same numbering that ClipAttributeToVariant uses to turn the gamma setting back into a
// name.
std::optional<std::uint32_t> GammaOfDisplayName(const std::string& text) noexcept {
  return IndexIn(kGammaNames, text);
}
std::optional<std::uint32_t> GamutOfDisplayName(const std::string& text) noexcept {
  return IndexIn(kGamutNames, text);
}

}  // namespace kestrix::api
