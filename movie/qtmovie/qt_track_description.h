#pragma once
// What a caller describes to add a track: its kind, media time scale, the
// sample entry exactly as it goes into "stsd" (or, for timed metadata, the
// key list) and the extension atoms that follow the entry.
#include <cstdint>
#include <string>
#include <vector>

#include "movie/qtmovie/movie_layout.h"

namespace HVNQTMovie {

struct QTExtensionAtom {
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
};

struct QTTimedMetadataKey {
  uint32_t local_id = 0;
  uint32_t key_namespace = 0;
  std::string key_name;
  uint32_t data_type_namespace = 0;
  std::string data_type_name;
};

// A timecode sample entry holds its frames a second in one byte.
inline constexpr uint32_t kMaxTimecodeFramesPerSecond = 0xFF;

struct QTTrackDescription {
  TrackKind kind = TrackKind::Video;
  uint32_t time_scale = 0;
  std::vector<QTExtensionAtom> extensions;
  // Video.
  uint32_t width = 0;
  uint32_t height = 0;
  bool composition_offsets = false;
  // Sound.
  uint32_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t bits_per_sample = 0;
  uint8_t sound_version = 0;
  // Timecode: the track width (the track height is fixed).
  std::vector<uint8_t> entry;
  std::vector<QTTimedMetadataKey> metadata_keys;

  // Each builder refuses values that do not fit the entry's fields with
  // std::invalid_argument.
  void InitVideo(uint32_t codec_type, uint32_t frame_width, uint32_t frame_height, uint32_t media_time_scale);
  // Linear PCM with at most 2 channels gets the version-1 entry, more channels
  // (or a rate beyond the 16.16 rate field) the version-2 entry.
  void InitSound(uint32_t format_code, bool little_endian, uint32_t bits, uint32_t channel_count,
                 uint32_t rate);
  // One timecode frame per frame_duration; the frame number rolls over into
  // seconds at `frames_per_second` (0: the frames a second of this time scale
  // and frame duration, rounded up).
  void InitTimecode(uint32_t track_width, uint32_t media_time_scale, uint32_t frame_duration, bool drop_frame,
                    uint32_t frames_per_second = 0);
  void InitTimedMetadata(std::vector<QTTimedMetadataKey> keys, uint32_t media_time_scale);
  void AddExtensionAtom(uint32_t type, const void* bytes, size_t length);
};

}  // namespace HVNQTMovie
