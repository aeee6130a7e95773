// The first step of a trim: opens the output, adds its tracks, writes the
// post 3D LUT the new clip carries and copies the clip metadata key by key
// (with the host's clip processing attributes in place of the clip's tone
// curve, viewing gamma and gamut and colour-science generation). Every
// failure throws; the trim then ends with E_FAIL.
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/bstr_conversion.h"
#include "api/clip.h"
#include "api/clip_settings_source.h"
#include "api/com_ref.h"
#include "api/post_3d_lut.h"
#include "api/variant_arrays.h"
#include "jobs/trim_attribute_overrides.h"
#include "jobs/trim_job.h"
#include "jobs/trim_key_map.h"
#include "jobs/trim_metadata_values.h"
#include "jobs/trim_post_lut_choice.h"
#include "jobs/trim_timing.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/qtmovie/qt_track_description.h"
#include "movie/timecode.h"

namespace kestrix {
namespace {

void Check(HRESULT result) {
  if (FAILED(result)) throw std::runtime_error("Variant read failed");
}

// What the step reads of the clip's reader, under its lock.
struct ReaderFacts {
  uint32_t videoTimeScale = 0;
  uint32_t frameDuration = 1;
  uint32_t movieFiles = 1;
  uint32_t sensorVariant = 1;
  uint32_t codecType = 0;
  uint32_t videoWidth = 0, videoHeight = 0;
  TimecodeInfo timecode;  // what the clip counts with, from a track or not
};

ReaderFacts ReadFacts(api::Clip& clip) {
  api::Clip::ReaderAccess access = clip.GetMovieReader();
  KtrxMovieReader& reader = access.reader;
  ReaderFacts facts;
  facts.videoTimeScale = reader.VideoTimeScale();
  facts.frameDuration = reader.FrameDuration();
  facts.movieFiles = static_cast<uint32_t>(reader.PartCount());
  facts.sensorVariant = reader.SensorVariant();
  facts.codecType = reader.VideoFormat().format;
  facts.videoWidth = reader.VideoFormat().width;
  facts.videoHeight = reader.VideoFormat().height;
  facts.timecode = reader.Timecode();
  return facts;
}

// The settings of the host's attribute object (ours only), else the clip's.
api::ClipProcessingSettings TrimSettings(api::Clip& clip, IKestrixClipProcessingAttributes* attributes) {
  if (attributes == nullptr) return clip.SnapshotSettings();
  void* answer = nullptr;
  if (FAILED(attributes->QueryInterface(IID_IKestrixClipProcessingAttributesInternal, &answer))) {
    throw std::runtime_error("Not a clip attribute object of this library");
  }
  api::RetainedSettingsSource source = api::RetainSettingsSource(answer);
  if (!source) throw std::runtime_error("Not a clip attribute object of this library");
  return source->SnapshotSettings();
}

TrimAttributeOverrides OverridesOf(const api::ClipProcessingSettings& settings) {
  TrimAttributeOverrides values;
  values.toneCurveContrast = settings.toneCurveContrast;
  values.toneCurveSaturation = settings.toneCurveSaturation;
  values.toneCurveMidpoint = settings.toneCurveMidpoint;
  values.toneCurveHighlights = settings.toneCurveHighlights;
  values.toneCurveShadows = settings.toneCurveShadows;
  values.toneCurveVideoBlackLevel = settings.toneCurveVideoBlackLevel;
  values.gammaIndex = settings.gamma;
  values.gamutIndex = settings.gamut;
  values.colorScienceGen = settings.colorScienceGen;
  return values;
}

void WriteLutData(KtrxMovieWriter& writer, const api::Post3DLUT& lut) {
  const uint64_t points = lut.Size();
  const uint64_t expected = points * points * points * 3 * sizeof(float);
  VARIANT data;
  VariantInit(&data);
  std::vector<uint8_t> bytes;
  const bool copied = SUCCEEDED(lut.DataToByteVariant(&data)) && api::CopyArrayElements(&data, VT_UI1, bytes);
  VariantClear(&data);
  if (!copied || bytes.size() != expected) throw std::runtime_error("LUT data cannot be read");
  writer.SetMetadataData(KtrxMetadataKey::Post3DLutEmbeddedData, bytes.data(), bytes.size());
}

// The LUT the new clip carries as its embedded LUT, and its mode.
void WritePost3DLut(KtrxMovieWriter& writer, const api::ClipProcessingSettings& settings) {
  const auto mode = static_cast<Post3DLutMode>(settings.post3DLutMode);
  const TrimLutChoice choice = ChooseTrimLut(bool(settings.embeddedLut), bool(settings.sidecarLut), mode);
  writer.SetMetadataString(KtrxMetadataKey::Post3DLutMode, Post3DLutModeName(choice.mode));
  if (choice.source == TrimLutSource::None) return;
  const api::Post3DLUT& lut =
      *(choice.source == TrimLutSource::Embedded ? settings.embeddedLut : settings.sidecarLut).Get();
  for (const ClipMetadataKeyInfo& info : GetClipMetadataKeyTable()) {
    switch (static_cast<KtrxMetadataKey>(info.key)) {
      case KtrxMetadataKey::Post3DLutEmbeddedName:
        writer.SetMetadataString(KtrxMetadataKey::Post3DLutEmbeddedName, lut.Name().c_str());
        break;
      case KtrxMetadataKey::Post3DLutEmbeddedTitle:
        writer.SetMetadataString(KtrxMetadataKey::Post3DLutEmbeddedTitle, lut.Title().c_str());
        break;
      case KtrxMetadataKey::Post3DLutEmbeddedSize:
        writer.SetMetadataU16(KtrxMetadataKey::Post3DLutEmbeddedSize, static_cast<uint16_t>(lut.Size()));
        break;
      case KtrxMetadataKey::Post3DLutEmbeddedData:
        WriteLutData(writer, lut);
        break;
      default:
        break;
    }
  }
}

struct VariantHolder {
  VARIANT value;
  VariantHolder() { VariantInit(&value); }
  ~VariantHolder() { VariantClear(&value); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
};

struct BstrHolder {
  BSTR text = nullptr;
  ~BstrHolder() { SysFreeString(text); }
};

// The movie item's bytes of a key whose value is not of its type's size,
// which no typed read gives; none for every other value.
std::optional<std::vector<uint8_t>> ItemOfAnotherWidth(api::Clip& clip, KtrxMetadataKey key) {
  api::Clip::ReaderAccess access = clip.GetMovieReader();
  for (KtrxMetadataIterator it = access.reader.MetadataIterator(); !it.IsEnd(); it.Next()) {
    if (it.GetKey() != key) continue;
    if (it.ValueHasItsTypeWidth()) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(it.GetDataSize()));
    uint64_t size = bytes.size();
    if (size != 0) it.GetData(bytes.data(), &size);
    bytes.resize(static_cast<size_t>(size));
    return bytes;
  }
  return std::nullopt;
}

void CopyClipMetadata(KtrxMovieWriter& writer, api::Clip& clip, const TrimAttributeOverrides* overrides) {
  IKestrixMetadataIterator* raw = nullptr;
  Check(static_cast<IKestrixClip&>(clip).GetMetadataIterator(&raw));
  if (raw == nullptr) throw std::runtime_error("No metadata iterator");
  api::ComRef<IKestrixMetadataIterator> iterator = api::ComRef<IKestrixMetadataIterator>::Adopt(raw);
  for (;;) {
    BstrHolder key;
    if (FAILED(iterator->GetKey(&key.text))) return;
    std::string name;
    api::BstrToUtf8(key.text, name);
    if (!IsPost3DLutKeyName(name)) {
      const ClipMetadataKeyInfo* info = FindTrimKey(name);
      if (info == nullptr) ThrowVariantReadFailed();
      const auto id = static_cast<KtrxMetadataKey>(info->key);
      if (overrides == nullptr || !WriteAttributeOverride(writer, id, *overrides)) {
        VariantHolder value;
        const HRESULT read = iterator->GetData(&value.value);
        if (SUCCEEDED(read)) {
          CopyMetadataValue(writer, *info, value.value);
        } else if (const std::optional<std::vector<uint8_t>> bytes = ItemOfAnotherWidth(clip, id)) {
          // No typed value: the item's bytes go as they are.
          writer.SetMetadataBytes(id, bytes->data(), bytes->size());
        } else {
          Check(read);
        }
      }
    }
    if (FAILED(iterator->Next())) return;
  }
}

}  // namespace

void TrimJob::RunMetadataStep() {
  const ReaderFacts facts = ReadFacts(*clip_);
  frameRate16_ = ClipFrameRate16(facts.videoTimeScale, facts.frameDuration, facts.movieFiles);
  const uint64_t timeScale = uint64_t{facts.videoTimeScale} * facts.movieFiles;
  if (timeScale > std::numeric_limits<uint32_t>::max()) throw std::runtime_error("Time scale too large");
  currentFrame_ = firstFrame_;

  writer_->SetCtrnValue(facts.sensorVariant);
  OpenOutput(static_cast<uint32_t>(timeScale), facts.frameDuration);

  IKestrixClip& clip = *clip_;
  // A clip whose picture size cannot be had is not trimmed.
  uint32_t width = 0, height = 0;
  Check(clip.GetWidth(&width));
  Check(clip.GetHeight(&height));
  IKestrixClipAudio& audio = *clip_;
  uint64_t audioSamples = 0;
  uint32_t bitDepth = 0, channels = 0, sampleRate = 0;
  Check(audio.GetAudioSampleCount(&audioSamples));
  Check(audio.GetAudioBitDepth(&bitDepth));
  Check(audio.GetAudioChannelCount(&channels));
  Check(audio.GetAudioSampleRate(&sampleRate));

  // The new track keeps the source's frame size: the clip's width and height
  // are those of its processed picture, which is cropped from the frame, and
  // a track of that size would crop every trimmed generation further.
  writer_->AddVideoTrack(facts.codecType, facts.videoWidth, facts.videoHeight, 0);
  if (hasAudio_) writer_->AddAudioTrack(bitDepth, channels, sampleRate);
  // Every new frame reads the timecode the source gives it: counted from the
  // range's first frame, at the source's timecode rate (for a multi-card clip
  // its format frame rate, not its frame rate), also when no track gave the
  // source its timecode. A track carries it unless the new clip counts the
  // same without one, or its rate does not fit one (no source has a track
  // at such a rate either).
  TimecodeInfo timecode = facts.timecode;
  timecode.baseFrame = BaseFrameOf(timecode, firstFrame_);
  const bool countsAlike = CountsTheSame(timecode, TimecodeWithoutTrack(timeScale, facts.frameDuration));
  const bool fitsATrack = timecode.framesPerSecond <= HVNQTMovie::kMaxTimecodeFramesPerSecond;
  if (facts.timecode.hasTimecode || (!countsAlike && fitsATrack)) {
    writer_->AddTimecodeTrack(timecode.baseFrame, timecode.dropFrame ? 1 : 0, timecode.framesPerSecond);
  }

  const api::ClipProcessingSettings settings = TrimSettings(*clip_, clipAttributes_);
  WritePost3DLut(*writer_, settings);
  const TrimAttributeOverrides overrides = OverridesOf(settings);
  CopyClipMetadata(*writer_, *clip_, clipAttributes_ != nullptr ? &overrides : nullptr);
}

}  // namespace kestrix
