#pragma once
// The records of the camera database: camera types with their variants,
// colour-science generations, ISO tables, sensor descriptions and white-balance
// calibrations. All instances are constant data (camera_calibration_data.cpp).
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrix {

using Matrix3x3 = std::array<float, 9>;  // row-major, applied to column vectors

struct AnalogGainStage {
  float gain;  // analog gain factor, 1.0 for the first stage
  float auxiliary[3];
  std::int32_t stageCode;
  float blackLinear[2];     // slope, offset
  float blackQuadratic[3];  // a, b, c
  std::int32_t blackReference;
  std::int32_t whiteLevel;
};

struct IsoGainRow {
  float gain;  // row ISO relative to the sensor's native ISO
  std::uint32_t iso;
  float greyLevel;  // raw code of 18 % grey
};

struct GammaSaturation {
  std::uint32_t gamma;
  float saturation;
};

struct SensorModelData {
  std::uint16_t generation;
  std::uint16_t reserved0;
  std::uint32_t chromaPattern;  // 0..3
  Matrix3x3 auxiliaryMatrices[4];
  float auxiliaryScalar;
  // Generation-4 film curve (zero in generation-5 records).
  float filmWhiteCode;
  std::uint32_t filmBaseIso;
  float filmIsoExponent;
  // Black levels with levelBits significant bits.
  std::uint32_t blackLevelOut;
  std::uint32_t blackLevelIn;
  std::uint32_t filmBlackCode;  // in 1024ths; 64 selects the video-black film curve
  std::uint32_t reserved1;
  std::uint32_t filmGreyCode;  // in 1024ths
  std::uint32_t levelBits;
  std::uint32_t reserved2[3];
  float filmClipScale;
  // Tone-curve defaults.
  float extVideoBlackLevel;
  float extVideoWhiteLevel;
  float extVideoContrast;
  float extVideoShadows;
  float extVideoHighlights;
  float lowCornerBlend;
  float highCornerBlend;
  std::span<const GammaSaturation> defaultSaturations;
  float satCompThreshold;
  std::uint32_t satCompLevel;
  std::uint32_t satCompLevelBits;
  float satCompLimit;
  // Raw data already balanced to the as-shot white balance; forbids highlight recovery.
  std::uint8_t preBalanced;
  std::uint8_t whiteBalanceAdjustable;
  std::uint8_t isoAdjustable;
  std::span<const AnalogGainStage> stages;
  std::span<const IsoGainRow> isoGainRows;
  std::uint32_t whiteLevel;
  std::uint32_t reserved3;
  std::span<const float> auxiliaryValues;

  // The first stage whose gain lies within 0.001 of `gain`.
  const AnalogGainStage* FindStageByGain(float gain) const noexcept;
  // The first default saturation listed for the gamma.
  std::optional<float> FindDefaultSaturation(std::uint32_t gamma) const noexcept;
};

struct WhiteBalanceCalibration {
  std::uint16_t kelvinLow;  // the two calibration illuminants
  std::uint16_t kelvinHigh;
  std::uint16_t clampKelvinLow;  // kelvin range of the matrix builder
  std::uint16_t clampKelvinHigh;
  Matrix3x3 xyzToCameraLow;
  Matrix3x3 xyzToCameraHigh;
  Matrix3x3 auxiliaryLow;
  Matrix3x3 auxiliaryHigh;
  Matrix3x3 cameraToXyzLow;
  Matrix3x3 cameraToXyzHigh;
  float gainScale;
};

struct CameraGeneration {
  std::uint16_t generation;  // 4 or 5
  const SensorModelData* sensor;
  const WhiteBalanceCalibration* whiteBalance;
};

struct CameraVariant {
  std::uint32_t variantId;  // the variant's position counted from 1
  std::span<const CameraGeneration> generations;
  std::uint8_t chromaBlend;
};

struct IsoEntry {
  std::uint32_t iso;
  std::int32_t gainStep;     // round(6 * log2(analog gain)) - isoStepBase
  std::int32_t digitalStep;  // remaining digital gain in sixths of a stop
  std::int32_t reserved;
  std::uint64_t stageIndex;  // into the sensor record's stages
  std::uint64_t isoGainRow;  // into the sensor record's isoGainRows
};

struct IsoGroup {
  std::uint32_t nativeIso;
  std::span<const IsoEntry> entries;
};

struct CameraModelRecord {
  std::uint32_t cameraType;
  std::uint16_t listFlag;  // 1 in the first table, 0 in the second
  std::uint16_t defaultGeneration;
  std::span<const CameraVariant> variants;
  std::uint64_t defaultIso;
  std::span<const IsoGroup> isoGroups;
  std::uint64_t isoCount;  // distinct ISOs over all groups
  std::uint32_t isoStepBase;
  std::uint32_t reserved;
};

}  // namespace kestrix
