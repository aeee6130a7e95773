#pragma once
// A clip's processing settings: colour-science generation, gamma, gamut,
// gamut compression, highlight recovery, the tone curve, the analog gain and
// the post 3D LUT choice, with references to the clip's two LUT objects.
// Only this library reads the record; a copy holds references of its own on
// the LUT objects, so a snapshot stays complete while the clip changes.
#include <cstdint>
#include <string>

#include "api/com_ref.h"
#include "api/post_3d_lut.h"
#include "colour/camera_model.h"

namespace kestrix {
class KtrxMovieReader;
}

namespace kestrix::api {

enum Post3DLutMode : std::uint32_t {
  kPost3DLutEmbedded = 0,
  kPost3DLutSidecar = 1,
  kPost3DLutDisabled = 2,
};

struct SettingsCropRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const SettingsCropRect&) const = default;
};

struct ClipProcessingSettings {
  std::string cameraTypeName;
  CameraModel cameraModel;
  SettingsCropRect cropRect;
  std::uint16_t colorScienceGen = 4;
  std::uint16_t highlightRecovery = 0;
  std::uint32_t gamut = 0;
  std::uint32_t gamma = 0;
  std::int32_t gamutCompressionEnable = -1;  // 1 on, 0 off, -1 decided by the generation
  float analogGain = 0.0f;
  std::uint16_t analogGainIsConstant = 0;
  float toneCurveContrast = 1.0f;
  float toneCurveSaturation = 1.0f;
  float toneCurveMidpoint = 0.5f;
  float toneCurveHighlights = 1.0f;
  float toneCurveShadows = 1.0f;
  float toneCurveBlackLevel = 0.0f;
  float toneCurveWhiteLevel = 1.0f;
  std::uint16_t toneCurveVideoBlackLevel = 0;
  std::uint32_t post3DLutMode = kPost3DLutDisabled;
  ComRef<Post3DLUT> embeddedLut;
  ComRef<Post3DLUT> sidecarLut;

  // The LUT the mode selects, or null (also for Disabled).
  const ComRef<Post3DLUT>& SelectedLut() const noexcept;
};

// The crop rectangle of a clip that names none: 16 pixels in from the left
// and top, the width a multiple of 32.
SettingsCropRect DefaultCropRect(std::uint32_t videoWidth, std::uint32_t videoHeight) noexcept;

// Fills every field but the two LUT references from the reader's camera and
// its metadata with the sidecar's values. The caller holds the reader's lock
// and has the sidecar loaded. False, and nothing stored, when the reader has
// no valid camera model.
bool BuildClipProcessingSettings(KtrxMovieReader& reader, ClipProcessingSettings& settings);

}  // namespace kestrix::api
