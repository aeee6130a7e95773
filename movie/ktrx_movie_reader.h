#pragma once
// The clip-level reader: one per opened clip. It opens the clip's movie file
// and the further files of a multi-card recording, finds the video, audio,
// timecode and motion tracks, identifies the camera, and reads frames with
// their per-frame metadata, audio, motion samples and timecodes. It owns the
// clip's sidecar holder, created on first use, whose values override the
// user-editable clip and per-frame metadata.
//
// One thread at a time: callers serialise every call on a reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colour/camera_model.h"
#include "movie/ktrx_clip_sidecar.h"
#include "movie/metadata_keys.h"
#include "movie/per_frame_record.h"
#include "movie/qtmovie/qt_movie_reader.h"
#include "movie/timecode.h"
#include "sidecar/sidecar_parse_reporter.h"

namespace kestrix {

class KtrxMetadataIterator;

// Where the movie keeps the value of one clip key (offset 0: no item).
struct ClipItemLocation {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint32_t dataType = 0;
};
using ClipItemLocations = std::array<ClipItemLocation, kClipMetadataKeyCount>;

enum MotionKind : std::uint32_t { kMotionGyroscope = 0, kMotionAccelerometer = 1 };

// Rejects a per-frame metadata block header with std::invalid_argument unless
// the tag is "hvnf" and the size is a non-zero multiple of 64 no larger than
// `limit` (nor than the largest block the reader accepts).
void CheckPerFrameMetadataBlockHeader(std::uint64_t size, std::uint32_t tag, std::int64_t limit);
// Fills the record (pre-filled by the caller) from a block of `size` bytes.
// Children with an unknown tag or an unexpected size are skipped; a child
// size of 0 ends the walk (padding); a child size from 1 to 7 throws.
void ParsePerFrameMetadataBlock(PerFrameMetadataRecord& record, const std::uint8_t* block, std::size_t size);

class KtrxMovieReader {
 public:
  // The largest per-frame metadata block read (real blocks are 256 bytes).
  static constexpr std::uint64_t kMaxPerFrameBlockSize = 64 * 1024;
  // Motion samples per read.
  static constexpr std::uint32_t kMaxMotionBatch = 4096;
  static constexpr std::size_t kMaxParts = 9;
  static constexpr std::uint64_t kInitialBlockSize = 64;

  explicit KtrxMovieReader(SidecarParseReporter* reporter, ClipSidecarFactory sidecarFactory = CreateClipSidecarHolder);
  virtual ~KtrxMovieReader();
  KtrxMovieReader(const KtrxMovieReader&) = delete;
  KtrxMovieReader& operator=(const KtrxMovieReader&) = delete;

  // Throws on failure; the reader is then unusable. The clip's folder is
  // opened once, from the name as given (a relative one from the working
  // folder of this moment), and held: the card files and the sidecar are
  // found in it, wherever its path or the host's working folder goes.
  void Open(const std::string& path);
  // Lets go of the clip's files, its folder and its sidecar holder: what an
  // open that failed, here or in its caller, leaves. The reader is then
  // unusable and holds no descriptor.
  void Close() noexcept;
  // Whether the sidecar holder merges per-frame edits (the codec's
  // write-metadata-per-frame setting); set before Open.
  void SetMergePerFrameEdits(bool merge) { mergePerFrameEdits_ = merge; }

  // ---- clip ----
  // The clip's path as the host gave it.
  const std::string& Path() const { return path_; }
  const std::string& CameraTypeName() const { return cameraTypeName_; }
  std::uint32_t GetCameraModel() const;
  const CameraModel& Camera() const { return camera_; }
  std::uint32_t SensorVariant() const { return sensorVariant_; }
  std::uint32_t BitstreamVersion() const { return bitstreamVersion_; }
  float ClipAnalogGain() const { return clipAnalogGain_; }
  bool AnalogGainIsConstant() const { return analogGainIsConstant_; }
  std::size_t PartCount() const { return parts_.size(); }
  HVNQTMovie::QTMovieReader& Part(std::size_t part) { return *parts_.at(part); }
  std::uint32_t VideoTrackOfPart(std::size_t part) const { return videoTracks_.at(part); }
  const HVNQTMovie::VideoFormat& VideoFormat() const { return videoFormat_; }
  // Media time units per frame and per second of each file's video track.
  std::uint32_t FrameDuration() const { return frameDuration_; }
  std::uint32_t VideoTimeScale() const { return videoTimeScale_; }
  // Frames of the clip over all files (samples, dropped frames not counted).
  std::uint64_t VideoSampleCount() const;
  // Frames of the clip over all files: the video tracks' durations over the
  // frame duration, so a dropped frame counts as a frame.
  std::uint64_t FrameCount() const;
  // The largest video sample over all parts; kept as the maximum frame size.
  std::uint64_t GetMaxFrameSize();
  std::uint64_t MaxFrameSize() const { return maxFrameSize_; }
  const ClipItemLocations& ItemLocations() const { return itemLocations_; }

  // ---- frames ----
  // Reads frame `frameIndex`: its per-frame record and, when a buffer is
  // given that can hold it, its bitstream (the buffer must be 8-byte aligned
  // when the header is validated). Flags: ReadFrameFlags. Throws on failure.
  void ReadFrame(std::uint64_t frameIndex, PerFrameMetadataRecord* record, void* bitstream,
                 std::uint64_t bitstreamCapacity, std::uint64_t* bitstreamSize, std::uint64_t* frameIndexRead,
                 std::uint32_t* sampleDurationFrames, std::uint32_t flags);
  // The first frame of the clip that has a sample of its own (a clip may
  // start with an empty edit); none when no frame has one.
  std::optional<std::uint64_t> FirstFrameWithSample();
  // The sample ReadFrame reads for a frame when dropped frames are accepted:
  // its movie file and its number in that file's video track. None where no
  // sample shows the frame (before a file's first sample, in an empty edit).
  // Two frames show the same picture exactly when these are equal.
  struct ShownSample {
    std::size_t part = 0;
    std::int64_t sample = 0;
    bool operator==(const ShownSample&) const = default;
  };
  std::optional<ShownSample> SampleShowing(std::uint64_t frameIndex);
  // The first frame after `frameIndex`, before `limit`, that SampleShowing
  // answers otherwise than for `frameIndex`; `limit` when there is none.
  // Found from the sample tables and edits: a few lookups for each edit the
  // run crosses, however many frames it spans. Throws std::out_of_range
  // unless frameIndex < limit <= FrameCount().
  std::uint64_t EndOfShownRun(std::uint64_t frameIndex, std::uint64_t limit);
  // Copies source to destination and overlays the sidecar's values of the frame.
  void ApplySidecarPerFrameOverrides(std::uint64_t frameIndex, const PerFrameMetadataRecord* source,
                                     PerFrameMetadataRecord* destination);
  std::uint64_t RememberedBlockSize() const { return blockSize_; }

  // ---- audio ----
  bool HasAudio() const { return audioTrack_ >= 0; }
  const HVNQTMovie::AudioFormat& AudioFormat() const { return audioFormat_; }
  // The sample frames the clip announces, counted when it opened: those its
  // tables locate inside the first file, as many as its movie's duration
  // covers. Only these read.
  std::uint32_t AudioSampleCount() const { return audioSampleCount_; }
  // At most maxCount samples from sample `firstSample` (never past its chunk,
  // nor past the announced ones: none from there on).
  // With a null destination only the location and counts are reported.
  void ReadAudioSamples(std::uint64_t firstSample, std::uint32_t maxCount, std::uint64_t* fileOffset,
                        std::uint64_t* byteCount, std::uint32_t* sampleCount, void* destination,
                        std::uint64_t destinationSize);

  // ---- motion ----
  // The samples of the kind's track that its tables locate inside the first
  // file, counted when the clip opened. Only these read.
  std::uint32_t GetMotionSampleCount(std::uint32_t kind) const;
  std::uint32_t GetMotionSampleSize(std::uint32_t kind) const;
  std::uint32_t GetMotionTimeScale(std::uint32_t kind) const;
  // Host-order floats, `GetMotionSampleSize` per sample; `destinationSize` in
  // floats. A read that runs past the announced samples gives those that exist.
  void ReadMotionSamples(std::uint32_t kind, std::uint64_t firstSample, std::uint64_t count,
                         std::uint32_t* samplesRead, float* destination, std::uint64_t destinationSize);

  // ---- timecode ----
  const TimecodeInfo& Timecode() const { return timecode_; }
  bool QueryTimecodeInfo(std::uint32_t* baseFrame, std::uint32_t* framesPerSecond, std::uint8_t* dropFrame) const;
  bool GetTimecodeForFrame(std::uint64_t frameIndex, std::string& text) const;

  // ---- sidecar ----
  void EnsureSidecar();
  void ReloadSidecarIfNeeded();
  bool IsSidecarAttached() const;
  // The holder, created and loaded as needed; null when none could be made.
  ClipSidecarHolder* Sidecar();
  // The holder as it is, neither created nor loaded here.
  ClipSidecarHolder* ExistingSidecar() const { return sidecar_.get(); }
  // The clip metadata of the first file with the sidecar's overrides.
  KtrxMetadataIterator MetadataIterator();

  bool SetSidecarClipValue(KtrxMetadataKey key, MetadataValueType type, const void* data, std::size_t size);
  bool SetSidecarClipData(KtrxMetadataKey key, const void* data, std::size_t size);
  bool SetSidecarClipU16(KtrxMetadataKey key, std::uint16_t value);
  bool SetSidecarClipU16FromU32(KtrxMetadataKey key, std::uint32_t value);
  bool SetSidecarClipU32(KtrxMetadataKey key, std::uint32_t value);
  bool SetSidecarClipFloat(KtrxMetadataKey key, float value);
  bool SetSidecarClipFloatPair(KtrxMetadataKey key, float first, float second);
  bool SetSidecarClipString(KtrxMetadataKey key, const std::string& text);
  bool ClearSidecarClipValue(KtrxMetadataKey key);

  bool SetSidecarFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType type,
                            const void* data, std::size_t size);
  bool SetSidecarFrameU16(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::uint16_t value);
  bool SetSidecarFrameU32(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::uint32_t value);
  bool SetSidecarFrameS16(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::int16_t value);
  bool SetSidecarFrameS32(std::uint64_t frame, KtrxMetadataPerFrameKey key, std::int32_t value);
  bool SetSidecarFrameFloat(std::uint64_t frame, KtrxMetadataPerFrameKey key, float value);
  bool SetSidecarFrameString(std::uint64_t frame, KtrxMetadataPerFrameKey key, const std::string& text);
  bool ClearSidecarFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key);

 private:
  void FindTracks();
  void DiscoverFurtherParts();
  void ReadExtensionAtoms();
  void SetTimecodeDefaults();
  void CountAudioSamples();
  void CountMotionSamples();
  // A one-file clip whose timecode track counts at its "format_frame_rate"
  // keeps that timecode, as a trim of a multi-card clip writes it.
  bool TimecodeCountsAtFormatFrameRate(std::uint32_t framesPerSecond);
  void LocateItems();
  void IdentifyCamera();
  void ReadAnalogGain();
  void CheckMulticardMetadata();
  // Creates the holder (when there is none) reporting parse problems to `reporter`.
  void MakeSidecar(SidecarParseReporter* reporter);
  void LoadSidecarIfNeeded();
  // Reads an item of the expected type and size; false when it is absent or
  // differs, throws on a short read.
  bool ReadItem(KtrxMetadataKey key, std::uint32_t dataType, std::uint64_t size, void* destination);

  // Where a frame's sample is looked up: the file the frame falls to (frames
  // go round-robin over the files), its video track and the media time there.
  // Throws std::out_of_range past the clip's last frame.
  struct FramePlace {
    std::size_t part;
    std::size_t track;
    std::uint64_t mediaTime;
  };
  FramePlace PlaceOf(std::uint64_t frameIndex) const;
  // EndOfShownRun within one file: positions are the file's frames (clip
  // frames position × files + part), from `position` to before `limit`.
  std::uint64_t EndOfShownRunInPart(std::size_t part, std::uint64_t position, std::uint64_t limit);

  // One pass of the gathered read of block and bitstream; false when the
  // block's size differs from the one guessed (the guess is then updated).
  bool ReadBlockAndBitstream(HVNQTMovie::QTMovieReader& part, std::uint64_t offset, std::uint64_t sampleSize,
                             void* bitstream, std::uint64_t bitstreamCapacity, bool aligned);
  void OverlaySidecar(std::uint64_t frameIndex, PerFrameMetadataRecord& record, std::uint32_t parsedIso);
  float AnalogGainForIso(std::uint32_t iso) const;
  std::int32_t MotionTrack(std::uint32_t kind) const;

  std::string path_;
  platform::Folder folder_;
  std::string name_;  // the clip's name in folder_
  std::string cameraTypeName_;
  std::vector<std::unique_ptr<HVNQTMovie::QTMovieReader>> parts_;
  HVNQTMovie::AudioFormat audioFormat_;
  std::int32_t audioTrack_ = -1;
  std::uint32_t audioSampleCount_ = 0;
  HVNQTMovie::VideoFormat videoFormat_;
  std::vector<std::uint32_t> videoTracks_;
  std::uint64_t maxFrameSize_ = 0;
  TimecodeInfo timecode_;
  std::int32_t motionTracks_[2] = {-1, -1};
  std::uint32_t motionSampleSizes_[2] = {0, 0};
  std::uint32_t motionSampleCounts_[2] = {0, 0};
  std::uint32_t bitstreamVersion_ = 0;
  std::uint32_t sensorVariant_ = 1;

  // Frame reading.
  std::uint64_t blockSize_ = kInitialBlockSize;
  std::vector<std::uint8_t> metadataBuffer_;
  std::unique_ptr<std::uint8_t[]> scratchSector_;
  std::uint64_t scratchSectorSize_ = 0;

  CameraModel camera_;
  std::uint32_t cameraTypeIndex_ = 0;
  float clipAnalogGain_ = 0.0f;
  bool analogGainIsConstant_ = true;
  bool mergePerFrameEdits_ = true;

  std::unique_ptr<ClipSidecarHolder> sidecar_;
  ClipSidecarFactory sidecarFactory_;
  SidecarParseReporter* reporter_ = nullptr;

  ClipItemLocations itemLocations_{};
  std::uint32_t frameDuration_ = 1;
  std::uint32_t videoTimeScale_ = 0;
};

}  // namespace kestrix
