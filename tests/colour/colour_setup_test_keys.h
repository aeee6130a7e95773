#pragma once
// Keys for the built-in cameras: every camera type, variant and generation
// with one ISO entry each, as the colour set-up tests iterate them.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/frame_state.h"
#include "colour/camera_model.h"
#include "colour/camera_tables.h"
#include "colour/gamma_lut.h"
#include "colour/tone_curve.h"

namespace kestrix::colour_test {

struct CameraChoice {
  uint32_t cameraType;
  uint32_t variant;
  uint16_t generation;
  CameraModel model;

  std::string Name() const {
    return "camera " + std::to_string(cameraType) + " variant " + std::to_string(variant) + " generation " +
           std::to_string(generation);
  }
};

inline std::vector<CameraChoice> AllCameraChoices() {
  std::vector<CameraChoice> out;
  for (uint32_t type = 0; type < kCameraTypeCount; ++type) {
    const CameraModelRecord* record = FindCameraModelRecord(type);
    if (!record) continue;
    for (uint32_t v = 1; v <= record->variants.size(); ++v) {
      for (const CameraGeneration& g : record->variants[v - 1].generations) {
        out.push_back({type, v, g.generation, LookupCameraModel(type, v, g.generation)});
      }
    }
  }
  return out;
}

// Every ISO entry of the camera, in table order.
inline std::vector<const IsoEntry*> IsoEntriesOf(const CameraModel& model) {
  std::vector<const IsoEntry*> out;
  for (const IsoGroup& group : model.Record()->isoGroups) {
    for (const IsoEntry& entry : group.entries) out.push_back(&entry);
  }
  return out;
}

// The analog gain whose gain step is the entry's.
inline float AnalogGainOf(const CameraModel& model, const IsoEntry& entry) {
  const int sixths = entry.gainStep + static_cast<int>(model.Record()->isoStepBase);
  return std::exp2(static_cast<float>(sixths) / 6.0f);
}

// Tone-curve fields of the straight line y = x: contrast 1 through the pivot at its own level.
inline void SetNeutralToneCurve(ColourSetupKey& key) {
  key.toneCurveContrast = 1.0f;
  key.toneCurveSaturation = 1.0f;
  key.toneCurveMidpoint = kToneCurvePivot;
  key.toneCurveHighlights = 1.0f;
  key.toneCurveShadows = 1.0f;
  key.toneCurveBlackLevel = 0.0f;
  key.toneCurveWhiteLevel = 1.0f;
}

// Camera 1 in daylight (5600 K) at ISO 200, Rec.709 gamma and gamut 2: the
// settings the scheduler's whole-frame tests and benchmarks decode with.
inline ColourSetupKey DaylightRec709Key() {
  ColourSetupKey key = PlaceholderColourSetupKey();
  key.cameraType = 1;
  key.whiteBalanceKelvin = 5600;
  key.gamma = kGammaRec709;
  key.gamut = 2;
  key.iso = 200;
  return key;
}

inline ColourSetupKey KeyFor(const CameraChoice& camera, const IsoEntry& entry, uint32_t gamma, uint32_t gamut) {
  ColourSetupKey key = PlaceholderColourSetupKey();
  key.cameraType = camera.cameraType;
  key.cameraVariant = camera.variant;
  key.colorScienceGen = camera.generation;
  key.whiteBalanceKelvin = 5600;
  key.asShotKelvin = 5600;
  key.gamma = gamma;
  key.gamut = gamut;
  key.iso = entry.iso;
  key.analogGain = AnalogGainOf(camera.model, entry);
  SetNeutralToneCurve(key);
  return key;
}

// A buildable key: the first camera that has an ISO entry, generation 5 if it has one.
inline ColourSetupKey TypicalKey(uint32_t gamma = 2, uint32_t gamut = 2) {
  const std::vector<CameraChoice> cameras = AllCameraChoices();
  for (int pass = 0; pass < 2; ++pass) {
    for (const CameraChoice& c : cameras) {
      if (pass == 0 && c.generation < 5) continue;
      const std::vector<const IsoEntry*> entries = IsoEntriesOf(c.model);
      if (!entries.empty()) return KeyFor(c, *entries.front(), gamma, gamut);
    }
  }
  return PlaceholderColourSetupKey();
}

}  // namespace kestrix::colour_test
