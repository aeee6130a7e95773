/*
 * Answers range, list and value queries about clip and frame attributes by writing VARIANTs, a
 * count and a read-only flag through the caller's pointers. Range queries look the attribute up in
 * a static table, write its limits in the row's type, then use the row's key to ask whether the
 * camera supports the attribute. List queries take their entries from fixed values, the name
 * tables or the camera's ISO list for an analog gain. No state is kept between calls.
 */
#include "api/attribute_builders.h"

#include <vector>

#include "api/variant_shapes.h"
#include "movie/metadata_keys.h"
#include "movie/metadata_names.h"

namespace kestrix {
namespace {

enum class RangeType { Float32, U16, U32, S16 };

// Limits are held as float for all types; the integer ones, such as 50000 and -150, are exact in a
// float, so the casts in SetLimit lose nothing.
struct AttributeRange {
  uint32_t attribute;
  RangeType type;
  float min;
  float max;
  // A plain number because the two tables draw on different enums: clip rows are cast to
  // KtrxMetadataKey, frame rows to KtrxMetadataPerFrameKey.
  uint32_t key;
};

constexpr AttributeRange kClipRanges[] = {
    {kestrixClipProcessingAttributeToneCurveContrast, RangeType::Float32, 0.002f, 1.998f, 43},
    {kestrixClipProcessingAttributeToneCurveSaturation, RangeType::Float32, 0.0f, 4.0f, 44},
    {kestrixClipProcessingAttributeToneCurveMidpoint, RangeType::Float32, 0.0f, 1.0f, 45},
    {kestrixClipProcessingAttributeToneCurveHighlights, RangeType::Float32, 0.0f, 1.998f, 46},
    {kestrixClipProcessingAttributeToneCurveShadows, RangeType::Float32, 0.002f, 2.0f, 47},
    {kestrixClipProcessingAttributeToneCurveBlackLevel, RangeType::Float32, -1.0f, 1.0f, 48},
    {kestrixClipProcessingAttributeToneCurveWhiteLevel, RangeType::Float32, 0.0f, 2.0f, 49},
    {kestrixClipProcessingAttributeToneCurveVideoBlackLevel, RangeType::U16, 0, 1, 50},
    {kestrixClipProcessingAttributeHighlightRecovery, RangeType::U16, 0, 1, 51},
    {kestrixClipProcessingAttributeGamutCompressionEnable, RangeType::U16, 0, 1, 68},
};

constexpr AttributeRange kFrameRanges[] = {
    {kestrixFrameProcessingAttributeExposure, RangeType::Float32, -5.0f, 5.0f, 7},
    {kestrixFrameProcessingAttributeWhiteBalanceKelvin, RangeType::U32, 2000, 50000, 11},
    {kestrixFrameProcessingAttributeWhiteBalanceTint, RangeType::S16, -150, 150, 12},
};

// The result points into a table with static storage, so it stays valid after the call; null means
// the attribute has no range.
template <size_t N>
const AttributeRange* FindRange(const AttributeRange (&table)[N], uint32_t attribute) {
  for (const AttributeRange& range : table)
    if (range.attribute == attribute) return &range;
  return nullptr;
}

HRESULT SetLimit(VARIANT* out, RangeType type, float value) {
  switch (type) {
    case RangeType::Float32: return api::SetVariantFloat32(out, value);
    case RangeType::U16: return api::SetVariantU16(out, static_cast<uint16_t>(value));
    case RangeType::U32: return api::SetVariantU32(out, static_cast<uint32_t>(value));
    case RangeType::S16: return api::SetVariantS16(out, static_cast<int16_t>(value));
  }
  return E_FAIL;
}

// The limits go out as a pair: if either pointer is null neither is written, yet the call
// succeeds, so a caller can ask for the read-only flag alone.
HRESULT WriteRange(const AttributeRange& range, VARIANT* valueMin, VARIANT* valueMax) {
  if (!valueMin || !valueMax) return S_OK;
  const HRESULT hr = SetLimit(valueMin, range.type, range.min);
  return FAILED(hr) ? hr : SetLimit(valueMax, range.type, range.max);
}

template <typename Names>
HRESULT WriteNames(const Names& names, VARIANT* array) {
  for (size_t i = 0; i < names.size(); ++i) {
    // The copy gives SetVariantText a NUL-terminated string whatever the table's element type.
    const std::string text(names[i]);
    const HRESULT hr = api::SetVariantText(&array[i], text.c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void SetFlag(uint32_t* out, bool value) {
  if (out) *out = value ? 1 : 0;
}

}  // namespace

HRESULT BuildClipAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin,
                                VARIANT* valueMax, uint32_t* isReadOnly) {
  if (!camera.IsValid()) return E_INVALIDARG;
  const AttributeRange* range = FindRange(kClipRanges, attribute);
  if (!range) return E_INVALIDARG;
  const HRESULT hr = WriteRange(*range, valueMin, valueMax);
  if (FAILED(hr)) return hr;
  SetFlag(isReadOnly, !IsClipKeySupportedByCamera(&camera, static_cast<KtrxMetadataKey>(range->key)));
  return S_OK;
}

HRESULT BuildClipAttributeList(const CameraModel& camera, uint32_t attribute, VARIANT* array,
                               ULONG* arrayElementCount, uint32_t* isReadOnly) {
  ULONG count = 0;
  bool readOnly = false;
  HRESULT hr = S_OK;
  switch (attribute) {
    case kestrixClipProcessingAttributeColorScienceGen:
      // Only this list depends on the camera; the name lists below are answered even for an
      // invalid model and leave readOnly false.
      if (!camera.IsValid()) return E_INVALIDARG;
      count = 2;
      if (array) {
        hr = api::SetVariantU16(&array[0], 4);
        if (SUCCEEDED(hr)) hr = api::SetVariantU16(&array[1], 5);
      }
      readOnly = !IsClipKeySupportedByCamera(&camera, KtrxMetadataKey::ViewingGeneration);
      break;
    case kestrixClipProcessingAttributeGamma:
      count = kGammaNames.size();
      if (array) hr = WriteNames(kGammaNames, array);
      break;
    case kestrixClipProcessingAttributeGamut:
      count = kGamutNames.size();
      if (array) hr = WriteNames(kGamutNames, array);
      break;
    case kestrixClipProcessingAttributePost3DLUTMode:
      count = kPost3DLutModeNames.size();
      if (array) hr = WriteNames(kPost3DLutModeNames, array);
      break;
    default:
      return E_INVALIDARG;
  }
  // Count and flag are written only once the whole array is filled, so a failure leaves both as
  // they were, though earlier array entries may already be set.
  if (FAILED(hr)) return hr;
  if (arrayElementCount) *arrayElementCount = count;
  SetFlag(isReadOnly, readOnly);
  return S_OK;
}

HRESULT FrameAttributeToVariant(const PerFrameMetadataRecord& record, uint32_t attribute, VARIANT* value) {
  if (!value) return E_POINTER;
  switch (attribute) {
    case kestrixFrameProcessingAttributeAnalogGain:
      // The negated comparison also refuses NaN, which a test for gain <= 0 would let through.
      if (!(record.analogGain > 0.0f)) return E_UNEXPECTED;
      return api::SetVariantFloat32(value, record.analogGain);
    case kestrixFrameProcessingAttributeExposure: return api::SetVariantFloat32(value, record.exposure);
    case kestrixFrameProcessingAttributeISO: return api::SetVariantU32(value, record.iso);
    case kestrixFrameProcessingAttributeWhiteBalanceKelvin: return api::SetVariantU32(value, record.whiteBalanceKelvin);
    case kestrixFrameProcessingAttributeWhiteBalanceTint: return api::SetVariantS16(value, record.whiteBalanceTint);
    default: return E_INVALIDARG;
  }
}

HRESULT BuildFrameAttributeRange(const CameraModel& camera, uint32_t attribute, VARIANT* valueMin,
                                 VARIANT* valueMax, uint32_t* isReadOnly) {
  if (!camera.IsValid()) return E_INVALIDARG;
  const AttributeRange* range = FindRange(kFrameRanges, attribute);
  if (!range) return E_INVALIDARG;
  const HRESULT hr = WriteRange(*range, valueMin, valueMax);
  if (FAILED(hr)) return hr;
  SetFlag(isReadOnly, !IsPerFrameKeySupportedByCamera(&camera, static_cast<KtrxMetadataPerFrameKey>(range->key)));
  return S_OK;
}

HRESULT BuildFrameAttributeList(const CameraModel& camera, float analogGain, uint32_t attribute, VARIANT* array,
                                ULONG* arrayElementCount, uint32_t* isReadOnly) {
  if (!camera.IsValid() || attribute != kestrixFrameProcessingAttributeISO) return E_INVALIDARG;
  const size_t count = camera.CountIsoForAnalogGain(analogGain);
  // Unlike in the clip list, the count goes out before the array is filled, so it is set even when
  // a later VARIANT write fails.
  if (arrayElementCount) *arrayElementCount = static_cast<ULONG>(count);
  if (array) {
    std::vector<uint32_t> isos(count);
    const size_t written = camera.CopyIsoListForAnalogGain(analogGain, isos.data(), isos.size());
    for (size_t i = 0; i < written; ++i) {
      const HRESULT hr = api::SetVariantU32(&array[i], isos[i]);
      if (FAILED(hr)) return hr;
    }
  }
  // One ISO leaves nothing to choose: a count of 1 sets the flag to 1 even when the key is
  // supported, while a count of 3 with support gives 0.
  SetFlag(isReadOnly, !(count > 1 && IsPerFrameKeySupportedByCamera(&camera, KtrxMetadataPerFrameKey::Iso)));
  return S_OK;
}

HRESULT BuildIsoListForAnalogGain(const CameraModel& camera, float analogGain, uint32_t analogGainIsConstant,
                                  ULONG* array, ULONG* arrayElementCount, uint32_t* isReadOnly) {
  if (!camera.IsValid()) return E_INVALIDARG;
  size_t count = camera.CountIsoForAnalogGain(analogGain);
  HRESULT hr = S_OK;
  if (arrayElementCount) {
    // The cast below writes the caller's ULONGs as uint32_t, so the two must have the same size.
    static_assert(sizeof(ULONG) == sizeof(uint32_t));
    // The count on entry is the capacity; the copy's result replaces count and so also feeds the
    // read-only test.
    if (array) count = camera.CopyIsoListForAnalogGain(analogGain, reinterpret_cast<uint32_t*>(array), *arrayElementCount);
    *arrayElementCount = static_cast<ULONG>(count);
  } else if (array) {
    // An array of unknown capacity is left untouched; the flag is still written before the error
    // is returned.
    hr = E_INVALIDARG;
  }
  // Writable needs all three: a constant gain, 2 ISOs and no lock give 0, but the same with 1 ISO
  // gives 1.
  SetFlag(isReadOnly, !(analogGainIsConstant != 0 && count >= 2 && !camera.IsIsoLocked()));
  return hr;
}

}  // namespace kestrix
