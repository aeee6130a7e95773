#pragma once
// The clip metadata a trim takes from the host's clip processing attributes
// instead of the source clip: the tone curve, the viewing gamma and gamut and
// the colour-science generation. Every other key is copied from the clip.
#include <cstdint>
#include <stdexcept>

#include "movie/metadata_keys.h"
#include "movie/metadata_names.h"

namespace kestrix {

struct TrimAttributeOverrides {
  float toneCurveContrast = 0.0f;
  float toneCurveSaturation = 0.0f;
  float toneCurveMidpoint = 0.0f;
  float toneCurveHighlights = 0.0f;
  float toneCurveShadows = 0.0f;
  uint16_t toneCurveVideoBlackLevel = 0;
  uint32_t gammaIndex = 0;
  uint32_t gamutIndex = 0;
  uint16_t colorScienceGen = 0;
};

// Writes `key` from the overrides when they replace it: true then. A gamma or
// gamut index without a display name throws std::out_of_range.
template <typename Writer>
bool WriteAttributeOverride(Writer& writer, KtrxMetadataKey key, const TrimAttributeOverrides& values) {
  switch (key) {
    case KtrxMetadataKey::ToneCurveContrast:
      writer.SetMetadataFloat(key, values.toneCurveContrast);
      return true;
    case KtrxMetadataKey::ToneCurveSaturation:
      writer.SetMetadataFloat(key, values.toneCurveSaturation);
      return true;
    case KtrxMetadataKey::ToneCurveMidpoint:
      writer.SetMetadataFloat(key, values.toneCurveMidpoint);
      return true;
    case KtrxMetadataKey::ToneCurveHighlights:
      writer.SetMetadataFloat(key, values.toneCurveHighlights);
      return true;
    case KtrxMetadataKey::ToneCurveShadows:
      writer.SetMetadataFloat(key, values.toneCurveShadows);
      return true;
    case KtrxMetadataKey::ToneCurveVideoBlackLevel:
      writer.SetMetadataU16(key, values.toneCurveVideoBlackLevel);
      return true;
    case KtrxMetadataKey::ViewingGamma:
      writer.SetMetadataString(key, kGammaNames.at(values.gammaIndex).data());
      return true;
    case KtrxMetadataKey::ViewingGamut:
      writer.SetMetadataString(key, kGamutNames.at(values.gamutIndex).data());
      return true;
    case KtrxMetadataKey::ViewingGeneration:
      writer.SetMetadataU16(key, values.colorScienceGen);
      return true;
    default:
      return false;
  }
}

}  // namespace kestrix
