// Opening a clip: tracks, further files of a multi-card recording, codec
// extension atoms, timecode, metadata item locations, camera and analog gain.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

#include "colour/camera_tables.h"
#include "movie/ktrx_metadata_iterator.h"
#include "movie/ktrx_movie_reader.h"
#include "movie/ktrx_reader_messages.h"
#include "movie/qtmovie/big_endian.h"
#include "movie/qtmovie/movie_layout.h"
#include "platform/file.h"

namespace kestrix {
namespace {

using HVNQTMovie::LoadU32BE;
using HVNQTMovie::QTMovieReader;
using HVNQTMovie::QTTrackType;
namespace Message = ClipReaderMessage;

// Neither limit counts the terminating zero; the buffers below are one byte larger.
constexpr std::size_t kMaxItemNameBytes = 126;
constexpr std::uint64_t kMaxCameraTypeBytes = 127;

// A "format_frame_rate" value (16.16 fixed point) as a whole timecode rate.
std::uint32_t TimecodeRateOfFormatFrameRate(std::uint32_t formatFrameRate) {
  // Adding half of 65536 before the shift rounds to nearest: 23.976 is stored as 1571291 and gives
  // 24. The 64-bit sum keeps values near the top of the range from wrapping.
  return static_cast<std::uint32_t>((std::uint64_t{formatFrameRate} + 32768) >> 16);
}

// A u32 codec extension atom; false when absent or not 4 bytes long.
bool ReadExtensionU32(QTMovieReader& part, std::size_t track, std::uint32_t type, std::uint32_t& value) {
  std::uint8_t payload[16];
  std::uint64_t size = sizeof payload;
  if (!part.FindExtensionAtom(track, type, size, payload) || size != 4) return false;
  value = LoadU32BE(payload);
  return true;
}

}  // namespace

KtrxMovieReader::KtrxMovieReader(SidecarParseReporter* reporter, ClipSidecarFactory sidecarFactory)
    : sidecarFactory_(std::move(sidecarFactory)), reporter_(reporter) {
  // The first part exists from the start because Open opens its file into it.
  parts_.push_back(std::make_unique<QTMovieReader>());
}

KtrxMovieReader::~KtrxMovieReader() = default;

// The order matters. FindTracks sets the time scale that further files must match, and the
// fallback frame duration needs the final number of parts. Items must be located before the
// timecode, camera and gain steps read them, and the gain needs the camera. The multi-card check
// comes last, as it replaces the timecode. A step that fails throws out of Open.
void KtrxMovieReader::Open(const std::string& path) {
  videoFormat_ = {};
  name_ = platform::NameOf(path);
  // An empty path is reported as a missing file, and one that yields no file name as a folder.
  if (name_.empty()) throw std::system_error(path.empty() ? ENOENT : EISDIR, std::generic_category(), "open");
  folder_ = platform::Folder::OpenContaining(path);
  parts_.at(0)->Open(folder_, name_);
  path_ = path;
  FindTracks();
  DiscoverFurtherParts();
  ReadExtensionAtoms();
  LocateItems();
  SetTimecodeDefaults();
  CountAudioSamples();
  CountMotionSamples();
  IdentifyCamera();
  ReadAnalogGain();
  if (parts_.size() > 1) CheckMulticardMetadata();
}

// No part is left afterwards, not even the empty one the constructor made, so opening again on the
// same reader throws at parts_.at(0).
void KtrxMovieReader::Close() noexcept {
  sidecar_.reset();
  parts_.clear();
  videoTracks_.clear();
  folder_ = platform::Folder();
}

// One pass over the first file's tracks. Video takes the first track with a readable format, and a
// clip without one is refused. The other kinds are optional, and among several matching motion
// tracks the last one stands.
void KtrxMovieReader::FindTracks() {
  QTMovieReader& first = *parts_[0];
  bool haveVideo = false;
  for (std::size_t index = 0; index < first.TrackCount(); ++index) {
    const HVNQTMovie::QTTrack& track = first.Track(index);
    switch (track.type) {
      case QTTrackType::Video:
        if (!haveVideo && first.GetVideoFormat(index, videoFormat_)) {
          haveVideo = true;
          videoTracks_.push_back(static_cast<std::uint32_t>(index));
        }
        break;
      case QTTrackType::Audio:
        // The first audio track whose rate is its time scale, so that media
        // time counts samples, and whose entry gives one size for a sample
        // frame: what the format announces is what its reads deliver.
        if (audioTrack_ < 0 && first.GetAudioFormat(index, audioFormat_)) {
          audioTrack_ = static_cast<std::int32_t>(index);
          if (audioFormat_.sampleRate != track.mediaTimeScale || audioFormat_.frameBytes == 0) {
            // Back to -1 so that a later audio track can still be chosen.
            audioTrack_ = -1;
            audioFormat_ = {};
          }
        }
        break;
      case QTTrackType::Timecode: {
        if (!track.timecode) break;
        timecode_.framesPerSecond = track.timecode->numberOfFrames;
        timecode_.dropFrame = (track.timecode->flags & HVNQTMovie::timecode_entry::kFlagDropFrame) != 0;
        try {
          std::uint8_t sample[4];
          // Samples are numbered from 1, so this reads only the first, which holds the timecode of
          // the clip's start.
          first.ReadSampleData(index, 1, 1, sample, sizeof sample);
          timecode_.baseFrame = LoadU32BE(sample);
          // Set only after the read has succeeded. If no timecode can be read, SetTimecodeDefaults
          // replaces the rate and drop-frame flag stored above.
          timecode_.hasTimecode = true;
        } catch (const std::exception&) {
          // An unreadable timecode sample leaves the clip without timecode.
        }
        break;
      }
      case QTTrackType::TimedMetadata: {
        if (!track.timedMetadata) break;
        for (const HVNQTMovie::TimedMetadataKey& key : track.timedMetadata->keys) {
          if (key.datatypeNamespace != HVNQTMovie::MotionDataTrack::kDataTypeNamespaceByName) continue;
          for (std::uint32_t kind = 0; kind < HVNQTMovie::MotionDataTrack::kKindCount; ++kind) {
            // Namespace, key id and name must all agree; the id alone does not identify a kind of
            // motion data.
            if (key.localKeyId == HVNQTMovie::MotionDataTrack::kLocalKeyIds[kind] &&
                key.datatypeText == HVNQTMovie::MotionDataTrack::kKeyNames[kind]) {
              motionTracks_[kind] = static_cast<std::int32_t>(index);
              motionSampleSizes_[kind] = HVNQTMovie::MotionDataTrack::kFloatsPerSample;
            }
          }
        }
        break;
      }
      default:
        break;
    }
  }
  if (!haveVideo) throw std::invalid_argument(Message::kNoVideoTrack);
  videoTimeScale_ = first.GetMediaTimeScale(videoTracks_[0]);
}

// Further files carry the first one's full name plus a digit: "clip.mov" is followed by
// "clip.mov2", "clip.mov3" and so on. The first that cannot be opened ends the search, while one
// that opens but has no matching video track is passed over.
void KtrxMovieReader::DiscoverFurtherParts() {
  for (char digit = '2'; digit <= '9' && parts_.size() < kMaxParts; ++digit) {
    auto part = std::make_unique<QTMovieReader>();
    std::int64_t videoTrack = -1;
    try {
      part->Open(folder_, name_ + digit);
      for (std::size_t index = 0; index < part->TrackCount(); ++index) {
        // The time scales must be equal because a single frameDuration_ is used to place frames in
        // all the files.
        if (part->GetTrackType(index) == QTTrackType::Video &&
            part->GetMediaTimeScale(index) == videoTimeScale_) {
          videoTrack = static_cast<std::int64_t>(index);
          break;
        }
      }
      if (videoTrack < 0) continue;
      // Room is reserved before the part is added, so the last push_back cannot fail. Otherwise
      // parts_ could end up longer than videoTracks_, and the two are indexed together.
      videoTracks_.reserve(videoTracks_.size() + 1);
      parts_.push_back(std::move(part));
      videoTracks_.push_back(static_cast<std::uint32_t>(videoTrack));
    } catch (const std::system_error& error) {
      // A card that is there but cannot be opened for want of descriptors is
      // not the end of the clip, and the clip does not open without it.
      if (platform::IsShortOfResources(error.code())) throw;
      return;
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, from which it derives; otherwise running out of memory
      // would pass for the end of the clip.
      throw;
    } catch (const std::exception&) {
      // A file that opens but cannot be parsed ends the search without failing the clip.
      return;
    }
  }
}

void KtrxMovieReader::ReadExtensionAtoms() {
  QTMovieReader& first = *parts_[0];
  const std::size_t video = videoTracks_[0];
  // The version atom is required, and only versions 0 and 1 are accepted.
  if (!ReadExtensionU32(first, video, HVNQTMovie::atom::kBver, bitstreamVersion_)) {
    throw std::invalid_argument(Message::kMissingVersion);
  }
  if (bitstreamVersion_ >= 2) throw std::invalid_argument(Message::kVersionTooNew);
  if (!ReadExtensionU32(first, video, HVNQTMovie::atom::kCtrn, sensorVariant_)) sensorVariant_ = 1;
  std::uint32_t duration = 0;
  if (ReadExtensionU32(first, video, HVNQTMovie::atom::kBfdn, duration)) {
    // Frame counts and positions are divided by this value, so zero cannot be let in.
    if (duration == 0) throw std::invalid_argument(Message::kFrameRate);
    frameDuration_ = duration;
  } else {
    // Without the atom the duration is inferred from the time scale of all files together: 24000
    // gives 1001, or 23.976 frames per second, and 24 gives 1. Three files at 400 each make 1200
    // and also get 1001.
    frameDuration_ = std::uint64_t{videoTimeScale_} * parts_.size() > 1000 ? 1001 : 1;
  }
}

void KtrxMovieReader::SetTimecodeDefaults() {
  const TimecodeInfo untracked = TimecodeWithoutTrack(videoTimeScale_, frameDuration_);
  // Less than half a frame per second has no timecode rate to count in.
  if (untracked.framesPerSecond == 0) throw std::invalid_argument(Message::kFrameRate);
  // The track's timecode is kept if its rate matches the one derived from the video, or failing
  // that the clip's format frame rate. With any other rate the whole timecode is replaced, base
  // frame included.
  if (timecode_.hasTimecode && (timecode_.framesPerSecond == untracked.framesPerSecond ||
                                TimecodeCountsAtFormatFrameRate(timecode_.framesPerSecond))) {
    return;
  }
  timecode_ = untracked;
}

// Applies only to a clip of one file, since CheckMulticardMetadata takes the rate of a multi-card
// clip from the same item itself.
bool KtrxMovieReader::TimecodeCountsAtFormatFrameRate(std::uint32_t framesPerSecond) {
  if (parts_.size() != 1 || framesPerSecond == 0) return false;
  std::uint8_t value[4];
  try {
    if (!ReadItem(KtrxMetadataKey::FormatFrameRate, HVNQTMovie::data_type::kU32BE, sizeof value, value)) return false;
  } catch (const std::exception&) {
    return false;  // an unreadable item says nothing about the timecode
  }
  return TimecodeRateOfFormatFrameRate(LoadU32BE(value)) == framesPerSecond;
}

// Notes where each known item lies, without keeping its value. The slots follow the order of the
// key table, which has to match the numbering of KtrxMetadataKey because readers index by the
// key's value. If a name occurs twice, the later item wins.
void KtrxMovieReader::LocateItems() {
  itemLocations_ = {};
  const ClipMetadataKeyTable& keys = GetClipMetadataKeyTable();
  char name[kMaxItemNameBytes + 1];
  for (auto item = parts_[0]->BeginMetadataItems(); !item.IsEnd(); item.Next()) {
    item.GetName(name, sizeof name);
    for (std::size_t key = 0; key < keys.size(); ++key) {
      if (std::strcmp(name, keys[key].name) != 0) continue;
      // Kept whatever its size: a fixed-width value of another size is
      // listed with its bytes, and only its typed reads refuse it.
      itemLocations_[key] = {item.ValueSize(), item.ValuePosition(), item.DataType()};
      break;
    }
  }
}

// An absent item, or one of another type or size, gives false, and the caller decides whether it
// was required. A read that comes up short throws. Offset 0 marks an item that was not found.
bool KtrxMovieReader::ReadItem(KtrxMetadataKey key, std::uint32_t dataType, std::uint64_t size, void* destination) {
  const ClipItemLocation& location = itemLocations_[static_cast<std::size_t>(key)];
  if (location.offset == 0 || location.dataType != dataType || location.size != size) return false;
  if (parts_[0]->ReadAt(location.offset, destination, static_cast<std::size_t>(size)) != size) {
    throw std::invalid_argument(Message::kReadingData);
  }
  return true;
}

void KtrxMovieReader::IdentifyCamera() {
  const ClipItemLocation& type = itemLocations_[static_cast<std::size_t>(KtrxMetadataKey::CameraType)];
  // The size is checked before the read below because it decides how many bytes go into the fixed
  // buffer.
  if (type.offset == 0 || type.dataType != HVNQTMovie::data_type::kUtf8 || type.size > kMaxCameraTypeBytes) {
    throw std::invalid_argument(Message::kSensorParams);
  }
  // Zero-filled and one byte longer than the longest name allowed, so the text is terminated even
  // at full length.
  char name[kMaxCameraTypeBytes + 1] = {};
  if (!ReadItem(KtrxMetadataKey::CameraType, HVNQTMovie::data_type::kUtf8, type.size, name)) {
    throw std::invalid_argument(Message::kSensorParams);
  }
  if (!LookupCameraTypeIndex(name, &cameraTypeIndex_)) throw std::invalid_argument(Message::kSensorParams);
  cameraTypeName_ = name;

  std::uint8_t generation[2];
  if (!ReadItem(KtrxMetadataKey::ViewingGeneration, HVNQTMovie::data_type::kU16BE, 2, generation)) {
    throw std::invalid_argument(Message::kSensorParams);
  }
  // The model depends on all three: the camera type, the sensor variant from the extension atom (1
  // if absent) and the viewing generation stored in the clip.
  camera_ = LookupCameraModel(cameraTypeIndex_, sensorVariant_, HVNQTMovie::LoadU16BE(generation));
  if (!camera_.IsValid()) throw std::invalid_argument(Message::kSensorParams);
}

void KtrxMovieReader::ReadAnalogGain() {
  const SensorModelData* sensor = camera_.Sensor();
  // A sensor with a single gain stage has only one possible gain, so the clip's own item is not
  // consulted. In all other cases the item is required.
  if (sensor != nullptr && sensor->stages.size() == 1) {
    clipAnalogGain_ = sensor->stages[0].gain;
  } else {
    std::uint8_t gain[4];
    if (!ReadItem(KtrxMetadataKey::AnalogGain, HVNQTMovie::data_type::kFloat32BE, 4, gain)) {
      throw std::invalid_argument(Message::kAnalogGain);
    }
    clipAnalogGain_ = HVNQTMovie::LoadF32BE(gain);
  }
  std::uint8_t constant[2];
  // Gain counts as constant unless the item is present and says zero.
  analogGainIsConstant_ = true;
  if (ReadItem(KtrxMetadataKey::AnalogGainIsConstant, HVNQTMovie::data_type::kU16BE, 2, constant)) {
    analogGainIsConstant_ = constant[0] != 0 || constant[1] != 0;
  }
}

void KtrxMovieReader::CheckMulticardMetadata() {
  // The check reads the sidecar with the first file's timecode and reports
  // nothing; the holder that serves the clip is made afterwards with the
  // final timecode, and its reading reports the sidecar's problems once.
  MakeSidecar(nullptr);
  LoadSidecarIfNeeded();
  bool haveRate = false, haveTimecode = false;
  // The count starts at a value no number of parts can equal, so a missing item fails the
  // comparison below just as a wrong one does.
  std::uint32_t volumeCount = 0xFFFFFFFF, formatFrameRate = 0, multicardTimecode = 0;
  for (KtrxMetadataIterator it(parts_[0].get(), &itemLocations_, sidecar_.get()); !it.IsEnd(); it.Next()) {
    // An item of another size than its type's counts as absent.
    if (!it.ValueHasItsTypeWidth()) continue;
    switch (it.GetKey()) {
      case KtrxMetadataKey::MulticardVolumeCount: volumeCount = it.GetU32(); break;
      case KtrxMetadataKey::FormatFrameRate: formatFrameRate = it.GetU32(); haveRate = true; break;
      case KtrxMetadataKey::MulticardTimecode: multicardTimecode = it.GetU32(); haveTimecode = true; break;
      default: break;
    }
  }
  if (!haveRate) throw std::invalid_argument(Message::kNoFormatFrameRate);
  // The clip must have exactly as many files as it declares; this catches a search that stopped
  // early because a card's file was missing.
  if (volumeCount != parts_.size()) throw std::invalid_argument(Message::kMissingParts);
  const std::uint32_t fps = TimecodeRateOfFormatFrameRate(formatFrameRate);
  if (fps == 0) throw std::invalid_argument(Message::kFrameRate);
  if (haveTimecode) {
    timecode_.baseFrame = BcdToFrames(multicardTimecode, fps);
    timecode_.dropFrame = (multicardTimecode & kBcdDropFrameBit) != 0;
  } else {
    // With no multi-card timecode, the first file's base frame is rescaled to the clip's rate so
    // that it names the same time: 2400 at 24 becomes 4800 at 48. The divisor is not zero, because
    // SetTimecodeDefaults keeps no timecode with a zero rate.
    const float scaled = std::roundf(static_cast<float>(timecode_.baseFrame) * static_cast<float>(fps) /
                                     static_cast<float>(timecode_.framesPerSecond));
    constexpr float kLimit = 4294967040.0f;  // the largest float below 2^32
    // Converting a float beyond the 32-bit range is undefined, hence the cap before the cast.
    timecode_.baseFrame = scaled >= kLimit ? static_cast<std::uint32_t>(kLimit) : static_cast<std::uint32_t>(scaled);
  }
  timecode_.framesPerSecond = fps;
  // The trial holder was built with the old timecode, so it has to go before a new one is made.
  sidecar_.reset();
  ReloadSidecarIfNeeded();
}

std::uint64_t KtrxMovieReader::GetMaxFrameSize() {
  std::uint64_t largest = 0;
  for (std::size_t part = 0; part < parts_.size(); ++part) {
    // No sample is larger than its file, whatever the sample table says.
    const std::uint64_t size = parts_[part]->GetLargestSampleSize(videoTracks_.at(part));
    largest = std::max<std::uint64_t>(largest, std::min<std::uint64_t>(size, parts_[part]->GetFileSize()));
  }
  // Kept in the reader as well as returned.
  maxFrameSize_ = largest;
  return largest;
}

// Counts stored samples, which can differ from FrameCount: a dropped frame has no sample of its
// own.
std::uint64_t KtrxMovieReader::VideoSampleCount() const {
  std::uint64_t count = 0;
  for (std::size_t part = 0; part < parts_.size(); ++part) {
    count += parts_[part]->GetSampleCount(videoTracks_.at(part));
  }
  return count;
}

std::uint64_t KtrxMovieReader::FrameCount() const {
  std::uint64_t duration = 0;
  for (std::size_t part = 0; part < parts_.size(); ++part) {
    const std::uint32_t track = videoTracks_.at(part);
    if (track >= parts_[part]->TrackCount()) throw std::out_of_range("invalid vector subscript");
    duration += parts_[part]->Track(track).trackDuration;
  }
  // Durations are added up before dividing: three tracks of 10010 at 1001 per frame give 30
  // frames. Frame indexes at or past this count are refused by PlaceOf.
  return duration / frameDuration_;
}

// The index that IdentifyCamera found for the camera type name.
std::uint32_t KtrxMovieReader::GetCameraModel() const { return cameraTypeIndex_; }

}  // namespace kestrix
