// The constants and tone-curve tear-offs: attribute ranges and lists for a
// camera type, and the default tone curve of a camera and gamma.
#include <string>

#include "api/attribute_builders.h"
#include "api/bstr_conversion.h"
#include "api/codec_tear_offs.h"
#include "api/com_guard.h"
#include "colour/camera_tables.h"
#include "colour/gamma_lut.h"
#include "colour/tone_curve.h"

namespace kestrix {
namespace {

// The range, list and ISO methods take no generation from the caller, so they look every camera up
// with this fixed pair. EvaluateToneCurve shares the variant but uses the caller's generation.
constexpr uint32_t kConstantsVariant = 1;
constexpr uint16_t kConstantsGeneration = 5;

// Unknown names: E_INVALIDARG; a known camera without data for the
// constants' variant and generation: E_FAIL.
HRESULT ResolveCameraModelForConstants(BSTR cameraType, CameraModel& camera) {
  // Two kinds of failure are kept apart: a null or unlisted name is a bad argument, while a listed
  // camera may still have no model for the fixed variant and generation. camera is written only
  // once the name has been found.
  if (!cameraType) return E_INVALIDARG;
  std::string name;
  api::BstrToUtf8(cameraType, name);
  uint32_t index = 0;
  if (!LookupCameraTypeIndex(name.c_str(), &index)) return E_INVALIDARG;
  camera = LookupCameraModel(index, kConstantsVariant, kConstantsGeneration);
  return camera.IsValid() ? S_OK : E_FAIL;
}

// Null counts as an unknown name, so callers need a single test. The lookup is a parameter because
// gamma and camera names are resolved the same way; index is meaningful only when the result is
// true.
bool LookUpName(BSTR text, bool (*lookup)(const char*, uint32_t*), uint32_t& index) {
  if (!text) return false;
  std::string name;
  api::BstrToUtf8(text, name);
  return lookup(name.c_str(), &index);
}

}  // namespace

// Only the two value pointers are checked here; isReadOnly goes to the builder as it came. The
// camera is resolved first, so a bad name is reported before the attribute is looked at.
HRESULT ConstantsTearOff::GetClipProcessingAttributeRange(BSTR cameraType, KestrixClipProcessingAttribute attribute,
                                                          VARIANT* valueMin, VARIANT* valueMax, uint32_t* isReadOnly) {
  if (!valueMin || !valueMax) return E_POINTER;
  return api::Guarded([&] {
    CameraModel camera;
    const HRESULT hr = ResolveCameraModelForConstants(cameraType, camera);
    return FAILED(hr) ? hr : BuildClipAttributeRange(camera, attribute, valueMin, valueMax, isReadOnly);
  });
}

// No pointer is checked here: array, arrayElementCount and isReadOnly reach the builder unchanged.
// When the camera cannot be resolved, none of them is touched.
HRESULT ConstantsTearOff::GetClipProcessingAttributeList(BSTR cameraType, KestrixClipProcessingAttribute attribute,
                                                         VARIANT* array, ULONG* arrayElementCount,
                                                         uint32_t* isReadOnly) {
  return api::Guarded([&] {
    CameraModel camera;
    const HRESULT hr = ResolveCameraModelForConstants(cameraType, camera);
    return FAILED(hr) ? hr : BuildClipAttributeList(camera, attribute, array, arrayElementCount, isReadOnly);
  });
}

HRESULT ConstantsTearOff::GetFrameProcessingAttributeRange(BSTR cameraType,
                                                           KestrixFrameProcessingAttribute attribute,
                                                           VARIANT* valueMin, VARIANT* valueMax, uint32_t* isReadOnly) {
  if (!valueMin || !valueMax) return E_POINTER;
  return api::Guarded([&] {
    CameraModel camera;
    const HRESULT hr = ResolveCameraModelForConstants(cameraType, camera);
    return FAILED(hr) ? hr : BuildFrameAttributeRange(camera, attribute, valueMin, valueMax, isReadOnly);
  });
}

HRESULT ConstantsTearOff::GetFrameProcessingAttributeList(BSTR cameraType, KestrixFrameProcessingAttribute attribute,
                                                          VARIANT* array, ULONG* arrayElementCount,
                                                          uint32_t* isReadOnly) {
  return api::Guarded([&] {
    CameraModel camera;
    const HRESULT hr = ResolveCameraModelForConstants(cameraType, camera);
    return FAILED(hr) ? hr : BuildFrameAttributeList(camera, 1.0f, attribute, array, arrayElementCount, isReadOnly);
  });
}

HRESULT ConstantsTearOff::GetISOListForAnalogGain(BSTR cameraType, float analogGain, uint32_t analogGainIsConstant,
                                                  ULONG* array, ULONG* arrayElementCount, uint32_t* isReadOnly) {
  return api::Guarded([&] {
    CameraModel camera;
    const HRESULT hr = ResolveCameraModelForConstants(cameraType, camera);
    return FAILED(hr) ? hr
                      : BuildIsoListForAnalogGain(camera, analogGain, analogGainIsConstant, array, arrayElementCount,
                                                  isReadOnly);
  });
}

HRESULT ToneCurveTearOff::GetToneCurve(BSTR cameraType, BSTR gamma, uint32_t gen, float* contrast, float* saturation,
                                       float* midpoint, float* highlights, float* shadows, float* blackLevel,
                                       float* whiteLevel, float* videoBlackLevel) {
  // All eight outputs are required. They are written only after both names and the generation have
  // been accepted, so a failed call leaves the caller's values as they were.
  if (!contrast || !saturation || !midpoint || !highlights || !shadows || !blackLevel || !whiteLevel ||
      !videoBlackLevel)
    return E_POINTER;
  return api::Guarded([&] {
    uint32_t gammaIndex = 0, cameraIndex = 0;
    if (!LookUpName(gamma, LookupGammaIndex, gammaIndex)) return E_INVALIDARG;
    if (!LookUpName(cameraType, LookupCameraTypeIndex, cameraIndex)) return E_INVALIDARG;
    const ToneCurveParameters custom{1.0f, 1.0f, kExtendedVideoMidpoint, 1.0f, 1.0f, 0.0f, 0.0f, 0};
    ToneCurveParameters curve{};
    // The range test must come before the cast: 65541 would otherwise shrink to 5 and be answered
    // with the curve of generation 5. The || stops there, so the lookup never sees such a value.
    if (gen > UINT16_MAX || !GetDefaultToneCurve(curve, gammaIndex, cameraIndex, static_cast<uint16_t>(gen), custom))
      return E_INVALIDARG;
    *contrast = curve.contrast;
    *saturation = curve.saturation;
    *midpoint = curve.midpoint;
    *highlights = curve.highlights;
    *shadows = curve.shadows;
    *blackLevel = curve.blackLevel;
    *whiteLevel = curve.whiteLevel;
    *videoBlackLevel = static_cast<float>(curve.videoBlackLevel);
    return S_OK;
  });
}

// The second and the last float are unnamed because they have no influence on the evaluated curve.
HRESULT ToneCurveTearOff::EvaluateToneCurve(BSTR cameraType, uint32_t gen, float contrast, float, float midpoint,
                                            float highlights, float shadows, float blackLevel, float whiteLevel,
                                            float, float* array, uint32_t arrayElementCount) {
  if (!array) return E_POINTER;
  if (arrayElementCount == 0) return E_INVALIDARG;
  return api::Guarded([&] {
    uint32_t cameraIndex = 0;
    if (!LookUpName(cameraType, LookupCameraTypeIndex, cameraIndex)) return E_INVALIDARG;
    // A generation above 65535 yields an empty model rather than a truncated number, and then
    // meets the same test as a camera without data.
    const CameraModel camera =
        gen > UINT16_MAX ? CameraModel{} : LookupCameraModel(cameraIndex, kConstantsVariant, static_cast<uint16_t>(gen));
    if (!camera.IsValid() || !camera.Sensor()) return E_INVALIDARG;
    // The controls mix three sources: the caller's curve values, the fixed pivot and the corner
    // blends of the camera's sensor, which is why a null sensor is refused first.
    const ToneCurveControls controls{blackLevel, whiteLevel, kToneCurvePivot, midpoint, contrast, shadows,
                                     highlights, camera.Sensor()->lowCornerBlend, camera.Sensor()->highCornerBlend};
    // The namespace must be spelled out: inside this method the plain name finds the member
    // function, which hides the free function that fills the array.
    kestrix::EvaluateToneCurve(array, arrayElementCount, controls);
    return S_OK;
  });
}

}  // namespace kestrix
