#pragma once
// Builds complete clip files with the library's own writers, for every test
// that needs a clip (no camera file exists here):
//
//   SyntheticClip clip;
//   clip.FrameSize(256, 128).FrameRate(24000, 1001).FrameCount(48)
//       .Audio({.bits = 24, .channels = 2}).Timecode({.first_frame = 86400})
//       .Gyroscope(200).Metadata(KtrxMetadataKey::ReelName, std::string("A001"));
//   clip.Write(dir.File("clip.ktrx"));
//
// Every file carries the keys a clip needs to open: camera type, viewing
// generation, analog gain and format frame rate, and the "ctrn" codec atom.
// Frames are a per-frame metadata block followed by a bitstream whose header
// validates; its payload is filler unless a bitstream callback is given. All
// sample contents are deterministic functions of their index (below), so
// readers can be checked against them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "movie/metadata_keys.h"
#include "movie/per_frame_record.h"

namespace kestrix::test {

struct SyntheticAudio {
  uint32_t bits = 16;  // 16, 24 or 32, little-endian signed PCM
  uint32_t channels = 2;
  uint32_t sample_rate = 48000;
  // Sample frames after the video's end (written with the last frame's audio),
  // as a camera may record a little more sound than picture.
  uint32_t frames_past_video = 0;
};

struct SyntheticTimecode {
  uint32_t first_frame = 0;
  bool drop_frame = false;
  uint32_t frames_per_second = 0;  // where the frame number rolls over; 0: the video's rate
};

class SyntheticClip {
 public:
  using MetadataValue =
      std::variant<std::string, uint16_t, uint32_t, float, std::pair<float, float>, std::vector<uint8_t>>;
  // The frame bitstream of clip frame `index` (header included).
  using BitstreamSource = std::function<std::vector<uint8_t>(uint64_t index)>;
  using PerFrameSource = std::function<PerFrameMetadataRecord(uint64_t index)>;

  static constexpr uint32_t kCodecType = 0x6B747278;  // "ktrx"
  static constexpr const char* kDefaultCameraType = "Corwyn Ember";

  SyntheticClip();

  SyntheticClip& FrameSize(uint32_t width, uint32_t height);
  // Time scale and frame duration of the video track of each file.
  SyntheticClip& FrameRate(uint32_t time_scale, uint32_t frame_duration);
  // Frames of the whole clip, over all files.
  SyntheticClip& FrameCount(uint64_t count);
  SyntheticClip& CameraType(std::string name);
  SyntheticClip& Generation(uint16_t generation);
  SyntheticClip& SensorVariant(uint32_t ctrn);
  // Any clip key, with the value type of the key's table row; bytes go in
  // as they are under the key's data type, so that a fixed-width key can
  // hold a value of another size.
  SyntheticClip& Metadata(KtrxMetadataKey key, MetadataValue value);
  // Leaves a key out (also one of the identity keys set by default).
  SyntheticClip& OmitMetadata(KtrxMetadataKey key);
  SyntheticClip& Bitstream(BitstreamSource source);
  SyntheticClip& PerFrame(PerFrameSource source);
  SyntheticClip& Audio(SyntheticAudio audio);
  SyntheticClip& Timecode(SyntheticTimecode timecode);
  SyntheticClip& Gyroscope(uint32_t sample_rate);
  SyntheticClip& Accelerometer(uint32_t sample_rate);
  // Frames without a sample of their own: the previous sample lasts longer.
  SyntheticClip& DropFrames(std::set<uint64_t> frames);
  // A multi-card recording: the first file at the path, the others at the
  // path followed by "2", "3", ...; frames alternate between the files.
  SyntheticClip& Cards(uint32_t count);

  // Writes every file (each must not exist yet) and returns their paths.
  std::vector<std::string> Write(const std::string& path) const;

  // What the clip holds, for checking readers.
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t TimeScale() const { return time_scale_; }
  uint32_t FrameDuration() const { return frame_duration_; }
  uint64_t FrameCountTotal() const { return frame_count_; }
  uint32_t CardCount() const { return cards_; }
  const std::set<uint64_t>& DroppedFrames() const { return dropped_; }
  // The 16.16 clip frame rate written as "format_frame_rate" (all files together).
  uint32_t FormatFrameRate() const;
  std::vector<uint8_t> FrameBitstream(uint64_t index) const {
    return bitstream_ ? bitstream_(index) : FillerBitstream(width_, height_, index);
  }
  PerFrameMetadataRecord FrameRecord(uint64_t index) const { return per_frame_(index); }
  // Audio sample frames and motion samples over the clip's duration.
  uint64_t AudioSampleFrames() const;
  uint64_t MotionSampleCount(uint32_t kind) const;

  // The default contents.
  static std::vector<uint8_t> FillerBitstream(uint32_t width, uint32_t height, uint64_t index);
  static PerFrameMetadataRecord DefaultRecord(uint64_t index);
  // Sample `frame` of `channel` as a signed value of `bits` bits.
  static int32_t AudioSample(uint32_t bits, uint64_t frame, uint32_t channel);
  // `count` sample frames from `first` as the clip stores them: little-endian, channels interleaved.
  static std::vector<uint8_t> AudioBytes(const SyntheticAudio& audio, uint64_t first, uint64_t count);
  // Axis 0..2 of motion sample `index` of a kind (0 gyroscope, 1 accelerometer).
  static float MotionSample(uint32_t kind, uint64_t index, uint32_t axis);

 private:
  void WriteCard(const std::string& path, uint32_t card) const;

  uint32_t width_ = 256;
  uint32_t height_ = 128;
  uint32_t time_scale_ = 24000;
  uint32_t frame_duration_ = 1001;
  uint64_t frame_count_ = 24;
  uint32_t ctrn_ = 1;
  uint32_t cards_ = 1;
  std::map<KtrxMetadataKey, MetadataValue> metadata_;
  bool format_frame_rate_set_ = false;
  std::set<KtrxMetadataKey> omitted_;
  BitstreamSource bitstream_;  // none: the filler of the clip's frame size
  PerFrameSource per_frame_;
  std::optional<SyntheticAudio> audio_;
  std::optional<SyntheticTimecode> timecode_;
  uint32_t motion_rates_[2] = {0, 0};
  std::set<uint64_t> dropped_;
};

// A row of a table of test clips: `frames` frames over `cards` files, some
// of them dropped.
struct DroppedFramesClip {
  const char* name;
  uint64_t frames;
  std::set<uint64_t> dropped;
  uint32_t cards = 1;

  SyntheticClip Make() const {
    SyntheticClip clip;
    clip.FrameCount(frames).DropFrames(dropped).Cards(cards);
    return clip;
  }
};

}  // namespace kestrix::test
