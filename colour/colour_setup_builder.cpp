/*
 * Resolves a key to a camera model, a gain stage and an ISO row, then fills the record in steps:
 * levels, saturation, white balance, matrices and finally the curve table. The code step chosen
 * early sets both the index fields and the spacing of the table, so the two agree. A lookup that
 * fails ends the build at once.
 */
#include "colour/colour_setup_builder.h"

#include <bit>
#include <cstring>

#include "colour/camera_model.h"
#include "colour/colour_matrix.h"
#include "colour/gamma_lut.h"
#include "colour/white_balance.h"

namespace kestrix {

namespace {

// A level stored with `bits` significant bits on the 16-bit scale.
uint32_t RescaleTo16Bits(uint32_t level, uint32_t bits) {
  if (bits < 16) {
    // Widening to 64 bits keeps high bits that a 32-bit shift would drop, so the clamp sees the
    // true value: 4095 at 12 bits gives 65520, while 5000 gives 80000 and is held at 65535.
    const uint64_t widened = static_cast<uint64_t>(level) << (16 - bits);
    return widened > 65535 ? 65535 : static_cast<uint32_t>(widened);
  }
  if (bits > 16) {
    // Capped at 31 because shifting a 32-bit value by 32 or more is undefined. At 18 bits the
    // shift is 2, so 2048 becomes 512.
    const uint32_t shift = bits - 16 < 31 ? bits - 16 : 31;
    return static_cast<uint32_t>(static_cast<int32_t>(level) >> shift);
  }
  return level;
}

struct IsoSelection {
  // Points into the sensor's own table, so it must not outlive that data.
  const AnalogGainStage* stage;
  uint32_t rowIso;
};

// Prefers an entry found by ISO and gain together, which names its stage by index. Failing that,
// the gain alone picks the stage and the ISO alone picks the entry, whose own stageIndex is then
// ignored.
bool SelectIso(const CameraModel& model, const ColourSetupKey& key, IsoSelection& out) {
  const SensorModelData& sensor = *model.Sensor();
  const IsoEntry* entry = model.FindIsoEntryForGain(key.iso, key.analogGain);
  const AnalogGainStage* stage = nullptr;
  if (entry) {
    if (entry->stageIndex >= sensor.stages.size()) return false;
    stage = &sensor.stages[entry->stageIndex];
  } else {
    stage = sensor.FindStageByGain(key.analogGain);
    if (!stage) return false;
    entry = model.FindIsoEntry(key.iso);
    if (!entry) return false;
  }
  // The row number comes from table data, so it is checked before it is used as an index.
  if (entry->isoGainRow >= sensor.isoGainRows.size()) return false;
  out = {stage, sensor.isoGainRows[entry->isoGainRow].iso};
  return true;
}

void CopyLevels(ColourSetup& out, const SensorModelData& sensor, const AnalogGainStage& stage) {
  out.chromaPattern = sensor.chromaPattern;
  std::memcpy(out.blackModelLinear, stage.blackLinear, sizeof out.blackModelLinear);
  std::memcpy(out.blackModelQuadratic, stage.blackQuadratic, sizeof out.blackModelQuadratic);
  const int32_t r = stage.blackReference;
  out.blackModelReference = static_cast<float>(r);
  // The square wraps like the 32-bit integer product it stands for.
  const auto squared = static_cast<int32_t>(static_cast<uint32_t>(r) * static_cast<uint32_t>(r));
  // The bracket adds the two smaller terms first; regrouping the sum can change the last bits of
  // the float result.
  out.blackAtReference = stage.blackQuadratic[0] * static_cast<float>(squared) +
                         (stage.blackQuadratic[1] * static_cast<float>(r) + stage.blackQuadratic[2]);
  out.stageWhiteLevel = static_cast<float>(stage.whiteLevel);
  out.inputBlackLevel = RescaleTo16Bits(sensor.blackLevelIn, sensor.levelBits);
  out.outputBlackLevel = RescaleTo16Bits(sensor.blackLevelOut, sensor.levelBits);
  out.whiteLevel = sensor.whiteLevel;
  out.satCompThreshold = sensor.satCompThreshold;
  // A level of 1000 at 14 bits rescales to 4000 and is stored as 12000.
  out.satCompRange = static_cast<float>(3 * RescaleTo16Bits(sensor.satCompLevel, sensor.satCompLevelBits));
  out.satCompLimit = sensor.satCompLimit;
  out.satCompOffset = 0.0f;
  out.stageCode = stage.stageCode;
  out.generation = sensor.generation;
}

Vector3 WhiteBalanceGains(const CameraModel& model, const ColourSetupKey& key) {
  if (model.IsWhiteBalanceLocked()) return {1.0f, 1.0f, 1.0f};
  const Vector3 requested = ComputeWhiteBalanceGains(model, key.whiteBalanceKelvin, key.whiteBalanceTint);
  if (!model.IsPreBalanced()) return requested;
  // The raw data is already balanced to the as-shot setting: apply only the change.
  if (key.asShotKelvin == 0 ||
      (key.asShotKelvin == key.whiteBalanceKelvin && key.asShotTint == key.whiteBalanceTint)) {
    return {1.0f, 1.0f, 1.0f};
  }
  const Vector3 asShot = ComputeWhiteBalanceGains(model, key.asShotKelvin, key.asShotTint);
  // Dividing by the green ratio keeps green at 1. Requested {2, 1, 1.5} over as-shot {1, 0.5, 1}
  // gives g = 2 and the result {1, 1, 0.75}.
  const float g = requested[1] / asShot[1];
  return {requested[0] / asShot[0] / g, 1.0f, requested[2] / asShot[2] / g};
}

}  // namespace

bool BuildColourSetup(ColourSetup& out, const ColourSetupKey& key) {
  const CameraModel model = LookupCameraModel(key.cameraType, key.cameraVariant, key.colorScienceGen);
  if (!model.IsValid()) return false;
  const SensorModelData& sensor = *model.Sensor();

  IsoSelection iso{};
  if (!SelectIso(model, key, iso)) return false;

  out.requestedGamut = key.gamut;

  const bool highlightRecovery = model.SupportsHighlightRecovery() && key.highlightRecovery != 0;
  const uint32_t codeStep = highlightRecovery ? 8 : 1;
  out.highlightRecovery = highlightRecovery ? 1 : 0;
  out.curveIndexScale = 0.5f / static_cast<float>(codeStep);
  // Step 8 has three trailing zero bits, giving shift 4; step 1 gives shift 1.
  out.curveIndexShift = static_cast<uint32_t>(std::countr_zero(codeStep)) + 1;

  CopyLevels(out, sensor, *iso.stage);
  out.chromaBlend = model.Variant()->chromaBlend;
  std::memset(out.padding, 0, sizeof out.padding);

  if (key.gamma == kGammaCustom) {
    out.saturation = key.toneCurveSaturation;
  } else {
    // The fallback of 1 also makes BuildGammaLut skip its video-range compression.
    out.saturation = sensor.FindDefaultSaturation(key.gamma).value_or(1.0f);
  }

  uint32_t gamut = key.gamut;
  // Only the matrix sees this substitution; requestedGamut was stored above from the key.
  if (key.colorScienceGen >= 5 && key.gamma == kGammaVideo && gamut == 0) gamut = 1;

  const Vector3 gains = WhiteBalanceGains(model, key);
  std::memcpy(out.whiteBalanceGains, gains.data(), sizeof out.whiteBalanceGains);

  const bool compression = ResolveGamutCompressionEnable(key.gamutCompressionEnable, sensor.generation);
  out.gamutCompression = compression ? 1 : 0;
  if (!BuildColourMatrix(model, key.whiteBalanceKelvin, gamut, out.colourMatrix,
                         compression ? &out.compressedColourMatrix : nullptr)) {
    return false;
  }
  // Filling both matrices means a reader finds a valid one in either field, and no matrix from an
  // earlier build stays in a reused slot.
  if (!compression) out.compressedColourMatrix = out.colourMatrix;

  // Runs last because it reads out.saturation.
  return BuildGammaLut(out, sensor, key, codeStep, iso.rowIso);
}

}  // namespace kestrix
