#pragma once
// The camera context of a clip: the camera record, its variant and the chosen
// colour-science generation, with the questions the metadata, attribute and
// colour code ask of it.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "colour/camera_records.h"

namespace kestrix {

// Analog gain in sixths of a stop: round(6 * log2(gain)) - isoStepBase, halves
// away from zero. A gain that is not a positive finite number has no step.
std::optional<std::int32_t> GainStepForAnalogGain(float gain, std::uint32_t isoStepBase) noexcept;

class CameraModel {
 public:
  CameraModel() = default;  // invalid
  CameraModel(const CameraModelRecord& record, const CameraVariant& variant,
              const CameraGeneration& generation) noexcept
      : record_(&record), variant_(&variant), generation_(&generation) {}

  bool IsValid() const noexcept { return record_ != nullptr; }
  const CameraModelRecord* Record() const noexcept { return record_; }
  const CameraVariant* Variant() const noexcept { return variant_; }
  const CameraGeneration* Generation() const noexcept { return generation_; }
  const SensorModelData* Sensor() const noexcept {
    return generation_ ? generation_->sensor : nullptr;
  }
  const WhiteBalanceCalibration* WhiteBalance() const noexcept {
    return generation_ ? generation_->whiteBalance : nullptr;
  }

  // An invalid model answers as the most restrictive camera: no highlight
  // recovery, ISO and white balance locked, no ISO entries.
  bool SupportsHighlightRecovery() const noexcept;
  bool IsPreBalanced() const noexcept;
  bool IsIsoLocked() const noexcept;
  bool IsWhiteBalanceLocked() const noexcept;

  std::optional<std::int32_t> GainStepOf(float analogGain) const noexcept;

  // Groups in order, entries in order: the first with that ISO.
  const IsoEntry* FindIsoEntry(std::uint32_t iso) const noexcept;
  // The first entry with that ISO at the gain step of the analog gain.
  const IsoEntry* FindIsoEntryForGain(std::uint32_t iso, float analogGain) const noexcept;

  // Distinct ISOs in table order (only those at `gainStep` when given), at most
  // `capacity`, sorted ascending; 0 without an output array.
  std::size_t CopyIsoList(std::uint32_t* out, std::size_t capacity,
                          std::optional<std::int32_t> gainStep = std::nullopt) const;
  std::size_t CopyIsoListForAnalogGain(float analogGain, std::uint32_t* out,
                                       std::size_t capacity) const;
  std::size_t CountIsoForAnalogGain(float analogGain) const;

 private:
  const CameraModelRecord* record_ = nullptr;
  const CameraVariant* variant_ = nullptr;
  const CameraGeneration* generation_ = nullptr;
};

// Invalid when the camera type is unknown, the variant number (counted from 1)
// is 0 or above the variant count, or no generation matches.
CameraModel LookupCameraModel(std::uint32_t cameraType, std::uint32_t variant,
                              std::uint16_t generation) noexcept;
// The same, using the camera's default generation when none is given.
CameraModel LookupCameraModelOrDefault(std::uint32_t cameraType, std::uint32_t variant,
                                       std::optional<std::uint16_t> generation) noexcept;

}  // namespace kestrix
