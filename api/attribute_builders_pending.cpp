// Stands in for the codec's shared attribute builders until they are built.
#include "api/attribute_builders_pending.h"

#include <string>
#include <vector>

#include "api/variant_shapes.h"
#include "movie/metadata_keys.h"
#include "movie/metadata_names.h"

namespace kestrix::api {

// Scans a local table for the attribute; the first match writes the limits and the flag and
// returns, so running out of rows means the attribute has no range.
HRESULT BuildClipAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin, VARIANT* valueMax,
                                uint32_t* isReadOnly) {
  if (!camera.IsValid()) return E_INVALIDARG;
  // isFloat picks between the two types clip limits come in, Float32 and U16; the key is already
  // typed, so the support test needs no cast.
  struct Row { uint32_t attribute; bool isFloat; float min, max; KtrxMetadataKey key; };
  static const Row rows[] = {
      {kestrixClipProcessingAttributeToneCurveContrast, true, 0.002f, 1.998f, KtrxMetadataKey::ToneCurveContrast},
      {kestrixClipProcessingAttributeToneCurveSaturation, true, 0.0f, 4.0f, KtrxMetadataKey::ToneCurveSaturation},
      {kestrixClipProcessingAttributeToneCurveMidpoint, true, 0.0f, 1.0f, KtrxMetadataKey::ToneCurveMidpoint},
      {kestrixClipProcessingAttributeToneCurveHighlights, true, 0.0f, 1.998f, KtrxMetadataKey::ToneCurveHighlights},
      {kestrixClipProcessingAttributeToneCurveShadows, true, 0.002f, 2.0f, KtrxMetadataKey::ToneCurveShadows},
      {kestrixClipProcessingAttributeToneCurveBlackLevel, true, -1.0f, 1.0f, KtrxMetadataKey::ToneCurveBlackLevel},
      {kestrixClipProcessingAttributeToneCurveWhiteLevel, true, 0.0f, 2.0f, KtrxMetadataKey::ToneCurveWhiteLevel},
      {kestrixClipProcessingAttributeToneCurveVideoBlackLevel, false, 0, 1, KtrxMetadataKey::ToneCurveVideoBlackLevel},
      {kestrixClipProcessingAttributeHighlightRecovery, false, 0, 1, KtrxMetadataKey::HighlightRecovery},
      {kestrixClipProcessingAttributeGamutCompressionEnable, false, 0, 1, KtrxMetadataKey::GamutCompressionEnable},
  };
  for (const Row& row : rows) {
    if (row.attribute != attribute) continue;
    // Limits are written as a pair or not at all; a caller with either pointer null still gets the
    // flag.
    if (valueMin && valueMax) {
      if (row.isFloat) {
        SetVariantFloat32(valueMin, row.min);
        SetVariantFloat32(valueMax, row.max);
      } else {
        // The integer rows hold just 0 and 1, which convert from float exactly.
        SetVariantU16(valueMin, uint16_t(row.min));
        SetVariantU16(valueMax, uint16_t(row.max));
      }
    }
    if (isReadOnly) *isReadOnly = IsClipKeySupportedByCamera(&camera, row.key) ? 0 : 1;
    return S_OK;
  }
  return E_INVALIDARG;
}

// Answers two kinds of list: a pair of fixed U16 values, which needs a valid camera and may be
// read-only, and name lists, which ignore the camera and are reported as writable.
HRESULT BuildClipAttributeList(const CameraModel& camera, uint32_t attribute, VARIANT* array,
                               uint32_t* arrayElementCount, uint32_t* isReadOnly) {
  std::vector<std::string> texts;
  switch (attribute) {
    case kestrixClipProcessingAttributeColorScienceGen:
      if (!camera.IsValid()) return E_INVALIDARG;
      // The caller's array needs room for both entries; a null array skips this and yields just
      // the count and flag.
      if (array) {
        SetVariantU16(&array[0], 4);
        SetVariantU16(&array[1], 5);
      }
      if (arrayElementCount) *arrayElementCount = 2;
      if (isReadOnly) *isReadOnly = IsClipKeySupportedByCamera(&camera, KtrxMetadataKey::ViewingGeneration) ? 0 : 1;
      return S_OK;
    // Names are copied into texts first, so the array fill and the count below work from one list
    // for all three attributes.
    case kestrixClipProcessingAttributeGamma: for (auto n : kGammaNames) texts.emplace_back(n); break;
    case kestrixClipProcessingAttributeGamut: for (auto n : kGamutNames) texts.emplace_back(n); break;
    case kestrixClipProcessingAttributePost3DLUTMode: for (auto n : kPost3DLutModeNames) texts.emplace_back(n); break;
    default: return E_INVALIDARG;
  }
  if (array) {
    for (size_t i = 0; i < texts.size(); ++i) SetVariantText(&array[i], texts[i].c_str());
  }
  if (arrayElementCount) *arrayElementCount = uint32_t(texts.size());
  if (isReadOnly) *isReadOnly = 0;
  return S_OK;
}

HRESULT FrameAttributeToVariant(const PerFrameMetadataRecord& record, uint32_t attribute, VARIANT* value) {
  if (!value) return E_POINTER;
  switch (attribute) {
    case kestrixFrameProcessingAttributeAnalogGain:
      // NaN fails this test too, so a gain that is not a positive number gives E_UNEXPECTED and no
      // value.
      if (!(record.analogGain > 0.0f)) return E_UNEXPECTED;
      return SetVariantFloat32(value, record.analogGain);
    case kestrixFrameProcessingAttributeExposure: return SetVariantFloat32(value, record.exposure);
    case kestrixFrameProcessingAttributeISO: return SetVariantU32(value, record.iso);
    case kestrixFrameProcessingAttributeWhiteBalanceKelvin: return SetVariantU32(value, record.whiteBalanceKelvin);
    case kestrixFrameProcessingAttributeWhiteBalanceTint: return SetVariantS16(value, record.whiteBalanceTint);
    default: return E_INVALIDARG;
  }
}

HRESULT BuildFrameAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin, VARIANT* valueMax,
                                 uint32_t* isReadOnly) {
  if (!camera.IsValid()) return E_INVALIDARG;
  // Left unset here: each case that breaks assigns it and the default returns, so it has a value
  // by the support test.
  KtrxMetadataPerFrameKey key;
  switch (attribute) {
    case kestrixFrameProcessingAttributeExposure:
      // The comma joins both writes into one statement, so the if governs the pair.
      if (valueMin && valueMax) SetVariantFloat32(valueMin, -5.0f), SetVariantFloat32(valueMax, 5.0f);
      key = KtrxMetadataPerFrameKey::Exposure;
      break;
    case kestrixFrameProcessingAttributeWhiteBalanceKelvin:
      if (valueMin && valueMax) SetVariantU32(valueMin, 2000), SetVariantU32(valueMax, 50000);
      key = KtrxMetadataPerFrameKey::WhiteBalanceKelvin;
      break;
    case kestrixFrameProcessingAttributeWhiteBalanceTint:
      if (valueMin && valueMax) SetVariantS16(valueMin, -150), SetVariantS16(valueMax, 150);
      key = KtrxMetadataPerFrameKey::WhiteBalanceTint;
      break;
    default: return E_INVALIDARG;
  }
  if (isReadOnly) *isReadOnly = IsPerFrameKeySupportedByCamera(&camera, key) ? 0 : 1;
  return S_OK;
}

// Offers one U32 VARIANT per ISO the camera counts for the gain; an attribute other than ISO is
// refused before any pointer is written.
HRESULT BuildFrameAttributeList(const CameraModel& camera, float analogGain, uint32_t attribute, VARIANT* array,
                                uint32_t* arrayElementCount, uint32_t* isReadOnly) {
  if (!camera.IsValid() || attribute != kestrixFrameProcessingAttributeISO) return E_INVALIDARG;
  const size_t n = camera.CountIsoForAnalogGain(analogGain);
  if (arrayElementCount) *arrayElementCount = uint32_t(n);
  if (array) {
    std::vector<uint32_t> isos(n);
    camera.CopyIsoListForAnalogGain(analogGain, isos.data(), n);
    for (size_t i = 0; i < n; ++i) SetVariantU32(&array[i], isos[i]);
  }
  // The conditional binds last, so the flag is 0 only when n > 1 and the key is supported; a
  // single ISO gives 1, since there is no other to pick.
  if (isReadOnly) {
    *isReadOnly = n > 1 && IsPerFrameKeySupportedByCamera(&camera, KtrxMetadataPerFrameKey::Iso) ? 0 : 1;
  }
  return S_OK;
}

// Serves both a count query and a fill: with a null array the count comes from the camera, with an
// array it comes from the copy, which is told the capacity passed in.
HRESULT BuildIsoListForAnalogGain(const CameraModel& camera, float analogGain, uint32_t analogGainIsConstant,
                                  uint32_t* array, uint32_t* arrayElementCount, uint32_t* isReadOnly) {
  if (!camera.IsValid()) return E_INVALIDARG;
  size_t n = camera.CountIsoForAnalogGain(analogGain);
  HRESULT result = S_OK;
  if (arrayElementCount) {
    if (array) n = camera.CopyIsoListForAnalogGain(analogGain, array, *arrayElementCount);
    *arrayElementCount = uint32_t(n);
  } else if (array) {
    // Without a count the array's capacity is unknown, so nothing is copied; the flag is still set
    // before the error returns.
    result = E_INVALIDARG;
  }
  // For a gain flagged constant, n = 3 and no ISO lock give 0; a gain not flagged constant, n = 1
  // or a lock gives 1.
  if (isReadOnly) *isReadOnly = analogGainIsConstant != 0 && n >= 2 && !camera.IsIsoLocked() ? 0 : 1;
  return result;
}

}  // namespace kestrix::api
