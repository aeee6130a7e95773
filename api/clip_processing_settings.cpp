/*
 * Turns a clip's metadata into one settings record. BuildClipProcessingSettings copies the camera
 * facts, sets the default crop, then hands each metadata item to ApplyKey, which overwrites the
 * field its key names. An item of the wrong width, an unfit crop pair or an unknown name leaves
 * its field as it was. LUT objects are not read from the metadata: the record carries them over,
 * and SelectedLut picks one by mode.
 */
#include "api/clip_processing_settings.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "api/post_3d_lut.h"
#include "colour/camera_tables.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/metadata_names.h"
#include "platform/process_object.h"

namespace kestrix::api {
namespace {

// Truncation toward zero is defined only for finite values inside the i32
// range: a crop pair holding anything else is ignored.
bool CropPairFits(std::pair<float, float> pair) noexcept {
  auto fits = [](float v) { return std::isfinite(v) && v > -2147483649.0f && v < 2147483648.0f; };
  return fits(pair.first) && fits(pair.second);
}

std::string ReadText(const KtrxMetadataIterator& it) {
  // The first call passes no buffer and takes only the size; the second fills the text, which is
  // then cut to the size that call reports.
  std::uint64_t size = 0;
  it.GetData(nullptr, &size);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size != 0) it.GetData(text.data(), &size);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

void ApplyKey(const KtrxMetadataIterator& it, ClipProcessingSettings& s) {
  // An item of another size than its type's stands for no setting.
  if (!it.ValueHasItsTypeWidth()) return;
  // Each item overwrites its field, so the last of a repeated key wins.
  switch (it.GetKey()) {
    case KtrxMetadataKey::CropOrigin:
      if (const auto pair = it.GetFloatPair(); CropPairFits(pair)) {
        // Both halves are taken or neither. The cast drops the fraction: 16.9 gives 16.
        s.cropRect.x = static_cast<std::int32_t>(pair.first);
        s.cropRect.y = static_cast<std::int32_t>(pair.second);
      }
      break;
    case KtrxMetadataKey::CropSize:
      if (const auto pair = it.GetFloatPair(); CropPairFits(pair)) {
        s.cropRect.width = static_cast<std::int32_t>(pair.first);
        s.cropRect.height = static_cast<std::int32_t>(pair.second);
      }
      break;
    case KtrxMetadataKey::ToneCurveContrast: s.toneCurveContrast = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveSaturation: s.toneCurveSaturation = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveMidpoint: s.toneCurveMidpoint = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveHighlights: s.toneCurveHighlights = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveShadows: s.toneCurveShadows = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveBlackLevel: s.toneCurveBlackLevel = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveWhiteLevel: s.toneCurveWhiteLevel = it.GetFloat(); break;
    case KtrxMetadataKey::ToneCurveVideoBlackLevel: s.toneCurveVideoBlackLevel = it.GetU16(); break;
    case KtrxMetadataKey::HighlightRecovery: s.highlightRecovery = it.GetU16(); break;
    case KtrxMetadataKey::ViewingGeneration: s.colorScienceGen = it.GetU16(); break;
    // The item is unsigned, so -1 remains only when no item sets the field.
    case KtrxMetadataKey::GamutCompressionEnable: s.gamutCompressionEnable = it.GetU16(); break;
    case KtrxMetadataKey::Post3DLutMode: {
      const std::string text = ReadText(it);
      // The index of the matching name becomes the mode, so the name table must keep the order of
      // Post3DLutMode.
      for (std::uint32_t mode = 0; mode < kPost3DLutModeNames.size(); ++mode) {
        if (text == kPost3DLutModeNames[mode]) s.post3DLutMode = mode;
      }
      break;
    }
    case KtrxMetadataKey::ViewingGamma: {
      std::uint32_t index = 0;
      // The lookup fills a local, so an unknown name leaves the gamma unchanged.
      if (LookupGammaIndex(ReadText(it).c_str(), &index)) s.gamma = index;
      break;
    }
    case KtrxMetadataKey::ViewingGamut: {
      std::uint32_t index = 0;
      if (LookupGamutIndex(ReadText(it).c_str(), &index)) s.gamut = index;
      break;
    }
    default: break;
  }
}

}  // namespace

const ComRef<Post3DLUT>& ClipProcessingSettings::SelectedLut() const noexcept {
  // The function returns a reference, so the null answer needs an object that outlives the call.
  static ProcessObject<const ComRef<Post3DLUT>> none;
  switch (post3DLutMode) {
    case kPost3DLutEmbedded: return embeddedLut;
    case kPost3DLutSidecar: return sidecarLut;
    default: return *none;
  }
}

SettingsCropRect DefaultCropRect(std::uint32_t videoWidth, std::uint32_t videoHeight) noexcept {
  // Clearing the low five bits rounds the width down to a multiple of 32: 2000 gives 1968, then
  // 1952. The height is not rounded: 1080 gives 1048.
  const auto width = static_cast<std::int32_t>(videoWidth) - 32;
  return {16, 16, static_cast<std::int32_t>(static_cast<std::uint32_t>(width) & ~31u),
          static_cast<std::int32_t>(videoHeight) - 32};
}

bool BuildClipProcessingSettings(KtrxMovieReader& reader, ClipProcessingSettings& settings) {
  ClipProcessingSettings built;
  built.cameraTypeName = reader.CameraTypeName();
  built.cameraModel = reader.Camera();
  built.analogGain = reader.ClipAnalogGain();
  built.analogGainIsConstant = reader.AnalogGainIsConstant() ? 1 : 0;
  // Must precede the loop, or it would overwrite a crop from the metadata.
  built.cropRect = DefaultCropRect(reader.VideoFormat().width, reader.VideoFormat().height);
  for (KtrxMetadataIterator it = reader.MetadataIterator(); !it.IsEnd(); it.Next()) ApplyKey(it, built);
  if (!built.cameraModel.IsValid()) return false;
  // Moved only after the last failure exit, so a false return leaves the caller's LUTs in place;
  // without the move, the assignment below would drop them.
  built.embeddedLut = std::move(settings.embeddedLut);
  built.sidecarLut = std::move(settings.sidecarLut);
  settings = std::move(built);
  return true;
}

}  // namespace kestrix::api
