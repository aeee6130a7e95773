#pragma once
// The clip and per-frame metadata key tables: the shared vocabulary of the
// movie reader and writer, the API objects, the trim job and the sidecar.
#include <array>
#include <cstddef>
#include <cstdint>

#include "movie/metadata_value_type.h"
#include "movie/metadata_validators.h"

namespace kestrix {

enum class KtrxMetadataKey : std::uint32_t {
  Manufacturer = 0,
  CameraId = 1,
  CameraType = 2,
  FirmwareVersion = 3,
  EncoderDeviceManufacturer = 4,
  EncoderDeviceName = 5,
  EncoderDeviceVersion = 6,
  EncoderDeviceSerial = 7,
  CompressionRatio = 8,
  CodecBitrate = 9,
  SensorAreaCaptured = 10,
  TimeLapseInterval = 11,
  CropOrigin = 12,
  CropSize = 13,
  AnalogGain = 14,
  AnalogGainIsConstant = 15,
  MulticardVolumeNumber = 16,
  MulticardVolumeCount = 17,
  FormatFrameRate = 18,
  SensorLineTime = 19,
  OisEnable = 20,
  ClipNumber = 21,
  ReelName = 22,
  Scene = 23,
  Angle = 24,
  Take = 25,
  ShotType = 26,
  TakeType = 27,
  GoodTake = 28,
  Environment = 29,
  DayNight = 30,
  ShutterType = 31,
  LensType = 32,
  Filters = 33,
  ProductionName = 34,
  Director = 35,
  CameraNumber = 36,
  CameraOperator = 37,
  FrameguideAspectRatio = 38,
  SafeArea = 39,
  Anamorphic = 40,
  AnamorphicEnable = 41,
  ApertureType = 42,
  ToneCurveContrast = 43,
  ToneCurveSaturation = 44,
  ToneCurveMidpoint = 45,
  ToneCurveHighlights = 46,
  ToneCurveShadows = 47,
  ToneCurveBlackLevel = 48,
  ToneCurveWhiteLevel = 49,
  ToneCurveVideoBlackLevel = 50,
  HighlightRecovery = 51,
  Post3DLutMode = 52,
  Post3DLutEmbeddedName = 53,
  Post3DLutEmbeddedTitle = 54,
  Post3DLutEmbeddedGamma = 55,
  Post3DLutEmbeddedSize = 56,
  Post3DLutEmbeddedData = 57,
  Post3DLutSidecarName = 58,
  Post3DLutSidecarTitle = 59,
  Post3DLutSidecarSize = 60,
  Post3DLutSidecarData = 61,
  ViewingGamma = 62,
  ViewingGamut = 63,
  ViewingGeneration = 64,
  DateRecorded = 65,
  Location = 66,
  FastSensorReadout = 67,
  GamutCompressionEnable = 68,
  TimelineId = 69,
  MulticardTimecode = 70,
};

enum class KtrxMetadataPerFrameKey : std::uint32_t {
  SensorRate = 0,
  ShutterValue = 1,
  InternalNd = 2,
  AnalogGain = 3,
  AsShotKelvin = 4,
  AsShotTint = 5,
  Aperture = 6,
  Exposure = 7,
  FocalLength = 8,
  Distance = 9,
  Iso = 10,
  WhiteBalanceKelvin = 11,
  WhiteBalanceTint = 12,
};

inline constexpr std::size_t kClipMetadataKeyCount = 71;
inline constexpr std::size_t kPerFrameMetadataKeyCount = 13;

struct ClipMetadataKeyInfo {
  const char* name;
  std::uint32_t key;  // equal to the row index
  MetadataValueType valueType;
  std::uint32_t dataType;  // well-known data type of the movie item (HVNQTMovie::data_type)
  MetadataValidator validator;
  std::uint8_t userEditable;
  std::uint8_t isPrivate;  // listed only by the public-and-private iterator
};

struct PerFrameMetadataKeyInfo {
  const char* name;
  std::uint32_t key;  // equal to the row index
  std::uint32_t tag;  // block child's four characters as a big-endian value
  MetadataValueType valueType;
  std::uint64_t size;         // exact payload size, and field size in the record
  std::uint64_t elementSize;  // 1, 2 or 4: byte-swap unit when parsing a block child
  std::uint64_t offset;       // offset of the field in PerFrameMetadataRecord
  MetadataValidator validator;
  std::uint8_t userEditable;
};

using ClipMetadataKeyTable = std::array<ClipMetadataKeyInfo, kClipMetadataKeyCount>;
using PerFrameMetadataKeyTable = std::array<PerFrameMetadataKeyInfo, kPerFrameMetadataKeyCount>;

const ClipMetadataKeyTable& GetClipMetadataKeyTable() noexcept;
const PerFrameMetadataKeyTable& GetPerFrameMetadataKeyTable() noexcept;

// Throw std::out_of_range("invalid array<T, N> subscript") for a key outside the
// table (the key is taken as a signed 32-bit value).
const ClipMetadataKeyInfo& GetClipMetadataKeyInfo(KtrxMetadataKey key);
const ClipMetadataKeyInfo& GetClipMetadataKeyInfoAt(std::uint64_t index);
const PerFrameMetadataKeyInfo& GetPerFrameMetadataKeyInfo(KtrxMetadataPerFrameKey key);
const PerFrameMetadataKeyInfo& GetPerFrameMetadataKeyInfoAt(std::uint64_t index);

// Size of the per-frame metadata block that the trim writer emits.
constexpr std::uint64_t GetPerFrameMetadataBlockSize() noexcept { return 256; }

// Camera gates applied before an edit of an editable key is accepted.
bool IsClipKeySupportedByCamera(const CameraModel* camera, KtrxMetadataKey key) noexcept;
bool IsPerFrameKeySupportedByCamera(const CameraModel* camera, KtrxMetadataPerFrameKey key) noexcept;

}  // namespace kestrix
