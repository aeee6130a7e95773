/*
 * Answers questions about one camera by scanning the constant tables its model points to. A lookup
 * fills in record, variant and generation together or returns an empty model, and the queries rule
 * out the empty case before following a pointer. Gain queries first turn the gain into an integer
 * step, then compare steps exactly. Entries are returned as pointers into the tables, not as
 * copies.
 */
#include "colour/camera_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "colour/camera_tables.h"

namespace kestrix {

std::optional<std::int32_t> GainStepForAnalogGain(float gain, std::uint32_t isoStepBase) noexcept {
  // Zero, negative, NaN and infinite gains have no step (log2 would give
  // -inf, NaN or +inf, which no integer conversion may take).
  if (!(gain > 0.0f) || !std::isfinite(gain)) return std::nullopt;
  // With base 0, a gain of 2 gives step 6, and 1.4 gives 2.91, rounded to 3. Finite positive
  // floats have a log2 between -149 and 128, so the rounded value always fits the integer.
  const float step = std::roundf(6.0f * std::log2f(gain));
  return static_cast<std::int32_t>(step) - static_cast<std::int32_t>(isoStepBase);
}

const AnalogGainStage* SensorModelData::FindStageByGain(float gain) const noexcept {
  for (const AnalogGainStage& stage : stages) {
    // The tolerance is absolute, and a NaN gain matches no stage because the comparison is then
    // false.
    if (std::fabs(stage.gain - gain) < 0.001f) return &stage;
  }
  return nullptr;
}

std::optional<float> SensorModelData::FindDefaultSaturation(std::uint32_t gamma) const noexcept {
  for (const GammaSaturation& pair : defaultSaturations) {
    if (pair.gamma == gamma) return pair.saturation;
  }
  return std::nullopt;
}

bool CameraModel::SupportsHighlightRecovery() const noexcept {
  return IsValid() && Sensor()->preBalanced == 0;
}

bool CameraModel::IsPreBalanced() const noexcept {
  // Not the opposite of SupportsHighlightRecovery(): an invalid model answers false to both.
  return IsValid() && Sensor()->preBalanced != 0;
}

bool CameraModel::IsIsoLocked() const noexcept {
  return !IsValid() || Sensor()->isoAdjustable == 0;
}

bool CameraModel::IsWhiteBalanceLocked() const noexcept {
  if (!IsValid()) return true;
  // Variant 2 of camera types 26 and 27 is adjustable whatever the sensor flag says, so this comes
  // before the flag is read.
  if ((record_->cameraType == 26 || record_->cameraType == 27) && variant_->variantId == 2) {
    return false;
  }
  return Sensor()->whiteBalanceAdjustable == 0;
}

std::optional<std::int32_t> CameraModel::GainStepOf(float analogGain) const noexcept {
  if (!IsValid()) return std::nullopt;
  return GainStepForAnalogGain(analogGain, record_->isoStepBase);
}

const IsoEntry* CameraModel::FindIsoEntry(std::uint32_t iso) const noexcept {
  if (!IsValid()) return nullptr;
  for (const IsoGroup& group : record_->isoGroups) {
    for (const IsoEntry& entry : group.entries) {
      if (entry.iso == iso) return &entry;
    }
  }
  return nullptr;
}

const IsoEntry* CameraModel::FindIsoEntryForGain(std::uint32_t iso, float analogGain) const noexcept {
  const std::optional<std::int32_t> step = GainStepOf(analogGain);
  // An empty step also covers an invalid model, so record_ is non-null below.
  if (!step) return nullptr;
  for (const IsoGroup& group : record_->isoGroups) {
    for (const IsoEntry& entry : group.entries) {
      if (entry.iso == iso && entry.gainStep == *step) return &entry;
    }
  }
  return nullptr;
}

std::size_t CameraModel::CopyIsoList(std::uint32_t* out, std::size_t capacity,
                                     std::optional<std::int32_t> gainStep) const {
  if (out == nullptr || !IsValid()) return 0;
  std::size_t count = 0;
  for (const IsoGroup& group : record_->isoGroups) {
    for (const IsoEntry& entry : group.entries) {
      // Leaves only the inner loop; later groups stop here at once. The limit applies in table
      // order, before sorting: 800, 400, 200 with capacity 2 gives 400, 800.
      if (count == capacity) break;
      if (gainStep && entry.gainStep != *gainStep) continue;
      if (std::find(out, out + count, entry.iso) == out + count) out[count++] = entry.iso;
    }
  }
  std::sort(out, out + count);
  return count;
}

std::size_t CameraModel::CopyIsoListForAnalogGain(float analogGain, std::uint32_t* out,
                                                  std::size_t capacity) const {
  const std::optional<std::int32_t> step = GainStepOf(analogGain);
  // Passing an empty step on would mean no filter and would copy the ISOs of every step.
  if (!step) return 0;
  return CopyIsoList(out, capacity, step);
}

std::size_t CameraModel::CountIsoForAnalogGain(float analogGain) const {
  const std::optional<std::int32_t> step = GainStepOf(analogGain);
  if (!step) return 0;
  std::vector<std::uint32_t> distinct;
  // isoCount covers all groups, so it is room enough for a single step.
  distinct.reserve(record_->isoCount);
  for (const IsoGroup& group : record_->isoGroups) {
    for (const IsoEntry& entry : group.entries) {
      if (entry.gainStep == *step &&
          std::find(distinct.begin(), distinct.end(), entry.iso) == distinct.end()) {
        distinct.push_back(entry.iso);
      }
    }
  }
  return distinct.size();
}

CameraModel LookupCameraModelOrDefault(std::uint32_t cameraType, std::uint32_t variant,
                                       std::optional<std::uint16_t> generation) noexcept {
  const CameraModelRecord* record = FindCameraModelRecord(cameraType);
  // Zero is refused here because variant - 1 would wrap around below.
  if (record == nullptr || variant == 0 || variant > record->variants.size()) return {};
  const CameraVariant& chosen = record->variants[variant - 1];
  // A given generation that the variant lacks yields an invalid model; the default does not step
  // in.
  const std::uint16_t wanted = generation.value_or(record->defaultGeneration);
  for (const CameraGeneration& entry : chosen.generations) {
    if (entry.generation == wanted) return CameraModel(*record, chosen, entry);
  }
  return {};
}

CameraModel LookupCameraModel(std::uint32_t cameraType, std::uint32_t variant,
                              std::uint16_t generation) noexcept {
  return LookupCameraModelOrDefault(cameraType, variant, generation);
}

}  // namespace kestrix
