/*
 * Holds the two constant tables that describe the clip and per-frame metadata keys, and the
 * lookups and camera gates that work on them. A key's number is its row index, so a lookup is a
 * bounds check followed by direct indexing. Checks at build time keep that numbering true and tie
 * the per-frame offsets and sizes to PerFrameMetadataRecord. The tables are never changed at run
 * time, and each row carries the validator for its key. The camera gates stand apart from the
 * tables: they look neither at the editable flag nor at the value.
 */
#include "movie/metadata_keys.h"

#include <stdexcept>

#include "colour/camera_model.h"
#include "movie/per_frame_record.h"
#include "movie/qtmovie/movie_layout.h"

namespace kestrix {
namespace {

using VT = MetadataValueType;

// The item data types of the movie file, as the container writer and reader use them.
constexpr std::uint32_t kUtf8 = HVNQTMovie::data_type::kUtf8;
// In the clip table this type marks the Bytes rows, the two LUT data blobs. The integer rows use
// the fixed-width kU16 and kU32 instead.
constexpr std::uint32_t kUInt = HVNQTMovie::data_type::kUnsignedIntBE;
constexpr std::uint32_t kF32 = HVNQTMovie::data_type::kFloat32BE;
constexpr std::uint32_t kF32Pair = HVNQTMovie::data_type::kDimensionsF32;
constexpr std::uint32_t kU16 = HVNQTMovie::data_type::kU16BE;
constexpr std::uint32_t kU32 = HVNQTMovie::data_type::kU32BE;

// Both flags are 1, so only the argument position of Clip() tells them apart. A private row that
// is not editable must pass an explicit 0 first, as fast_sensor_readout does.
constexpr std::uint8_t kEditable = 1;
constexpr std::uint8_t kPrivate = 1;

// Builds a row by position, so the order in the braces must follow the member order of
// ClipMetadataKeyInfo. Leaving out the last two arguments gives a row that is neither editable nor
// private.
constexpr ClipMetadataKeyInfo Clip(const char* name, std::uint32_t key, VT type,
                                   std::uint32_t dataType, MetadataValidator validator,
                                   std::uint8_t editable = 0, std::uint8_t isPrivate = 0) {
  return {name, key, type, dataType, validator, editable, isPrivate};
}

// Rows must stand in key order, since lookups index by key without searching. A new key needs an
// enumerator, a row and a larger kClipMetadataKeyCount. If the count grows without a row, the last
// element is zero-filled; its key 0 differs from its index and the build stops at KeysMatchRows.
// Row names are not compared with the enumerators, so the two lists have to be kept in step by
// hand.
constexpr ClipMetadataKeyTable kClipKeys = {{
    Clip("manufacturer", 0, VT::String, kUtf8, AcceptAnyValue),
    Clip("camera_id", 1, VT::String, kUtf8, AcceptAnyValue),
    Clip("camera_type", 2, VT::String, kUtf8, AcceptAnyValue),
    Clip("firmware_version", 3, VT::String, kUtf8, AcceptAnyValue),
    Clip("encoder_device_manufacturer", 4, VT::String, kUtf8, AcceptAnyValue),
    Clip("encoder_device_name", 5, VT::String, kUtf8, AcceptAnyValue),
    Clip("encoder_device_version", 6, VT::String, kUtf8, AcceptAnyValue),
    Clip("encoder_device_serial", 7, VT::String, kUtf8, AcceptAnyValue),
    Clip("ktrx_compression_ratio", 8, VT::String, kUtf8, AcceptAnyValue),
    Clip("ktrx_codec_bitrate", 9, VT::U32, kU32, AcceptAnyValue),
    Clip("sensor_area_captured", 10, VT::Float32Pair, kF32Pair, AcceptAnyValue),
    Clip("time_lapse_interval", 11, VT::String, kUtf8, AcceptAnyValue),
    Clip("crop_origin", 12, VT::Float32Pair, kF32Pair, AcceptAnyValue),
    Clip("crop_size", 13, VT::Float32Pair, kF32Pair, AcceptAnyValue),
    Clip("analog_gain", 14, VT::Float32, kF32, AcceptAnyValue),
    Clip("analog_gain_is_constant", 15, VT::U16, kU16, AcceptAnyValue),
    Clip("multicard_volume_number", 16, VT::U32, kU32, AcceptAnyValue),
    Clip("multicard_volume_count", 17, VT::U32, kU32, AcceptAnyValue),
    Clip("format_frame_rate", 18, VT::U32, kU32, AcceptAnyValue),
    Clip("sensor_line_time", 19, VT::Float32, kF32, AcceptAnyValue),
    Clip("ois_enable", 20, VT::U16, kU16, ValidateBoolean),
    Clip("clip_number", 21, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("reel_name", 22, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("scene", 23, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("angle", 24, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("take", 25, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("shot_type", 26, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("take_type", 27, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("good_take", 28, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("environment", 29, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("day_night", 30, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("shutter_type", 31, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("lens_type", 32, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("filters", 33, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("production_name", 34, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("director", 35, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("camera_number", 36, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("camera_operator", 37, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("frameguide_aspect_ratio", 38, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("safe_area", 39, VT::Float32Pair, kF32Pair, AcceptAnyValue, kEditable),
    Clip("anamorphic", 40, VT::String, kUtf8, ValidateAnamorphic, kEditable),
    Clip("anamorphic_enable", 41, VT::U16, kU16, ValidateBoolean, kEditable),
    Clip("aperture_type", 42, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("tone_curve_contrast", 43, VT::Float32, kF32, ValidateToneCurveContrast, kEditable),
    Clip("tone_curve_saturation", 44, VT::Float32, kF32, ValidateToneCurveSaturation, kEditable),
    Clip("tone_curve_midpoint", 45, VT::Float32, kF32, ValidateToneCurveMidpoint, kEditable),
    Clip("tone_curve_highlights", 46, VT::Float32, kF32, ValidateToneCurveHighlights, kEditable),
    Clip("tone_curve_shadows", 47, VT::Float32, kF32, ValidateToneCurveShadows, kEditable),
    Clip("tone_curve_black_level", 48, VT::Float32, kF32, ValidateToneCurveBlackLevel, kEditable),
    Clip("tone_curve_white_level", 49, VT::Float32, kF32, ValidateToneCurveWhiteLevel, kEditable),
    Clip("tone_curve_video_black_level", 50, VT::U16, kU16, ValidateBoolean, kEditable),
    Clip("highlight_recovery", 51, VT::U16, kU16, ValidateBoolean, kEditable),
    Clip("post_3dlut_mode", 52, VT::String, kUtf8, ValidatePost3DLUTMode, kEditable),
    Clip("post_3dlut_embedded_name", 53, VT::String, kUtf8, AcceptAnyValue),
    Clip("post_3dlut_embedded_title", 54, VT::String, kUtf8, AcceptAnyValue),
    Clip("post_3dlut_embedded_hvn_gamma", 55, VT::String, kUtf8, AcceptAnyValue),
    Clip("post_3dlut_embedded_size", 56, VT::U16, kU16, AcceptAnyValue),
    Clip("post_3dlut_embedded_data", 57, VT::Bytes, kUInt, AcceptAnyValue),
    Clip("post_3dlut_sidecar_name", 58, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("post_3dlut_sidecar_title", 59, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("post_3dlut_sidecar_size", 60, VT::U16, kU16, AcceptAnyValue, kEditable),
    Clip("post_3dlut_sidecar_data", 61, VT::Bytes, kUInt, AcceptAnyValue, kEditable),
    Clip("viewing_gamma", 62, VT::String, kUtf8, ValidateGammaName, kEditable),
    Clip("viewing_gamut", 63, VT::String, kUtf8, ValidateGamutName, kEditable),
    Clip("viewing_hvngen", 64, VT::U16, kU16, ValidateRange4To5, kEditable),
    Clip("date_recorded", 65, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("location", 66, VT::String, kUtf8, AcceptAnyValue, kEditable),
    Clip("fast_sensor_readout", 67, VT::String, kUtf8, AcceptAnyValue, 0, kPrivate),
    Clip("gamut_compression_enable", 68, VT::U16, kU16, ValidateBoolean, kEditable),
    Clip(".timeline_id", 69, VT::String, kUtf8, AcceptAnyValue, 0, kPrivate),
    Clip(".multicard_timecode", 70, VT::U32, kU32, AcceptAnyValue, 0, kPrivate),
}};

using HVNQTMovie::FourCC;

// The columns after the type are size, element size and record offset. The element size can be
// smaller than the size: sensor_rate has 8 bytes in units of 4, so it is swapped as two numbers,
// while the 24-byte texts have unit 1 and keep their byte order. Offsets include alignment gaps:
// aperture starts at 46 and ends at 70, but exposure is a 4-byte float and starts at 72. The
// as-shot kelvin and tint share validators with the white balance rows, yet only the latter are
// editable.
constexpr PerFrameMetadataKeyTable kPerFrameKeys = {{
    {"sensor_rate", 0, FourCC("srte"), VT::U32Pair, 8, 4, 0, AcceptAnyValue, 0},
    {"shutter_value", 1, FourCC("shtv"), VT::FixedString, 24, 1, 8, AcceptAnyValue, 0},
    {"internal_nd", 2, FourCC("innd"), VT::Float32, 4, 4, 32, AcceptAnyValue, 0},
    {"analog_gain", 3, FourCC("agpf"), VT::Float32, 4, 4, 36, AcceptAnyValue, 0},
    {"as_shot_kelvin", 4, FourCC("asct"), VT::U32, 4, 4, 40, ValidateKelvin, 0},
    {"as_shot_tint", 5, FourCC("asti"), VT::S16, 2, 2, 44, ValidateTint, 0},
    {"aperture", 6, FourCC("aptr"), VT::FixedString, 24, 1, 46, AcceptAnyValue, 1},
    {"exposure", 7, FourCC("expo"), VT::Float32, 4, 4, 72, ValidateExposure, 1},
    {"focal_length", 8, FourCC("fcln"), VT::FixedString, 24, 1, 76, AcceptAnyValue, 1},
    {"distance", 9, FourCC("dsnc"), VT::FixedString, 24, 1, 100, AcceptAnyValue, 1},
    {"iso", 10, FourCC("isoe"), VT::U32, 4, 4, 124, ValidateIso, 1},
    {"white_balance_kelvin", 11, FourCC("wkel"), VT::U32, 4, 4, 128, ValidateKelvin, 1},
    {"white_balance_tint", 12, FourCC("wtin"), VT::S16, 2, 2, 132, ValidateTint, 1},
}};

// The offset column addresses PerFrameMetadataRecord: both must agree exactly.
#define KX_FIELD(member) offsetof(PerFrameMetadataRecord, member), sizeof(PerFrameMetadataRecord::member)
// Offset and size of each field as the compiler lays out the record, in the same row order as
// kPerFrameKeys. KX_FIELD expands to both initialisers of a row. The first row writes its size as
// 8 because the rate is a pair that starts at the numerator, so the size of that member alone
// would not cover it.
constexpr std::size_t kRecordFields[kPerFrameMetadataKeyCount][2] = {
    {offsetof(PerFrameMetadataRecord, sensorRateNumerator), 8},
    {KX_FIELD(shutterValue)},
    {KX_FIELD(internalNd)},
    {KX_FIELD(analogGain)},
    {KX_FIELD(asShotKelvin)},
    {KX_FIELD(asShotTint)},
    {KX_FIELD(aperture)},
    {KX_FIELD(exposure)},
    {KX_FIELD(focalLength)},
    {KX_FIELD(distance)},
    {KX_FIELD(iso)},
    {KX_FIELD(whiteBalanceKelvin)},
    {KX_FIELD(whiteBalanceTint)},
};
#undef KX_FIELD

// Compares the hand-written offsets and sizes with the real layout. Moving, resizing or inserting
// a record field that shifts a later one makes this false and stops the build, before a value
// could be read from or written to the wrong bytes.
constexpr bool OffsetsMatchRecord() {
  for (std::size_t i = 0; i < kPerFrameKeys.size(); ++i) {
    if (kPerFrameKeys[i].offset != kRecordFields[i][0] || kPerFrameKeys[i].size != kRecordFields[i][1]) {
      return false;
    }
  }
  return true;
}
static_assert(OffsetsMatchRecord());

// A template because the two tables have different row types; it needs only size() and a key
// member. It proves that row i describes key i, which the lookups below rely on when they index
// without comparing keys.
template <typename Table>
constexpr bool KeysMatchRows(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].key != i) return false;
  }
  return true;
}
static_assert(KeysMatchRows(kClipKeys));
static_assert(KeysMatchRows(kPerFrameKeys));

// Shared by the four lookups. Being [[noreturn]], it lets them go straight on to the indexing
// after the check.
[[noreturn]] void ThrowBadKey() { throw std::out_of_range("invalid array<T, N> subscript"); }

}  // namespace

// The tables have static storage, so the references and row pointers taken from them stay valid
// for the whole run.
const ClipMetadataKeyTable& GetClipMetadataKeyTable() noexcept { return kClipKeys; }
const PerFrameMetadataKeyTable& GetPerFrameMetadataKeyTable() noexcept { return kPerFrameKeys; }

const ClipMetadataKeyInfo& GetClipMetadataKeyInfo(KtrxMetadataKey key) {
  const auto index = static_cast<std::int32_t>(key);
  // A key of 0xFFFFFFFF becomes -1 and fails the first test; 71 passes it and fails the second.
  // The sign test must come first, since the cast to size_t would turn a negative index into a
  // huge one.
  if (index < 0 || static_cast<std::size_t>(index) >= kClipKeys.size()) ThrowBadKey();
  return kClipKeys[static_cast<std::size_t>(index)];
}

const ClipMetadataKeyInfo& GetClipMetadataKeyInfoAt(std::uint64_t index) {
  // The index is unsigned and is compared in full 64 bits, so one test is enough: 70 gives the
  // last row and 71 throws.
  if (index >= kClipKeys.size()) ThrowBadKey();
  return kClipKeys[index];
}

const PerFrameMetadataKeyInfo& GetPerFrameMetadataKeyInfo(KtrxMetadataPerFrameKey key) {
  const auto index = static_cast<std::int32_t>(key);
  // The same two-step check as for clip keys, with 12 as the last valid key.
  if (index < 0 || static_cast<std::size_t>(index) >= kPerFrameKeys.size()) ThrowBadKey();
  return kPerFrameKeys[static_cast<std::size_t>(index)];
}

const PerFrameMetadataKeyInfo& GetPerFrameMetadataKeyInfoAt(std::uint64_t index) {
  if (index >= kPerFrameKeys.size()) ThrowBadKey();
  return kPerFrameKeys[index];
}

// Highlight recovery is the one clip key that depends on the camera, and it is refused when the
// camera is null. Other keys pass even without a camera. A true result does not mean that the key
// is editable; that is the row's userEditable flag.
bool IsClipKeySupportedByCamera(const CameraModel* camera, KtrxMetadataKey key) noexcept {
  if (key == KtrxMetadataKey::HighlightRecovery) {
    return camera != nullptr && camera->SupportsHighlightRecovery();
  }
  return true;
}

// ISO and the two white balance keys are refused when the camera is null or reports that setting
// as locked. The remaining keys, such as exposure, pass with or without a camera.
bool IsPerFrameKeySupportedByCamera(const CameraModel* camera,
                                    KtrxMetadataPerFrameKey key) noexcept {
  switch (key) {
    case KtrxMetadataPerFrameKey::Iso:
      return camera != nullptr && !camera->IsIsoLocked();
    case KtrxMetadataPerFrameKey::WhiteBalanceKelvin:
    case KtrxMetadataPerFrameKey::WhiteBalanceTint:
      return camera != nullptr && !camera->IsWhiteBalanceLocked();
    default:
      return true;
  }
}

}  // namespace kestrix
