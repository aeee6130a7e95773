#include "support/damaged_clips.h"

#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"

namespace kestrix::test {
namespace {

std::string AudioTrack(const MovieFile& movie) { return TrackHolding(movie, "mdia/minf/smhd"); }
std::string VideoTrack(const MovieFile& movie) { return TrackHolding(movie, "mdia/minf/vmhd"); }

MovieDamage EditField(std::string (*track)(const MovieFile&), uint64_t payload_offset, uint32_t value) {
  return [=](const MovieFile& movie) { return SetPayloadU32(movie, track(movie) + "/edts/elst", payload_offset, value); };
}

}  // namespace

SyntheticClip SmallAudioClip() {
  SyntheticClip clip;
  clip.FrameRate(24000, 1001).FrameCount(4).DropFrames({2}).Audio({.bits = 24, .channels = 2, .sample_rate = 8000})
      .Gyroscope(200).Accelerometer(100);
  return clip;
}

SyntheticClip SmallAudioClipWithSoundPastTheVideo() {
  SyntheticClip clip = SmallAudioClip();
  clip.Audio({.bits = 24, .channels = 2, .sample_rate = 8000, .frames_past_video = 100});
  return clip;
}

SyntheticClip FourChannelAudioClip() {
  SyntheticClip clip;
  clip.FrameCount(12).Audio({.bits = 24, .channels = 4, .sample_rate = 48000});
  return clip;
}

SyntheticClip FourChannelDropFrameClip() {
  SyntheticClip clip = FourChannelAudioClip();
  clip.FrameRate(30000, 1001);
  return clip;
}

MovieDamage AudioEditField(uint64_t payload_offset, uint32_t value) {
  return EditField(AudioTrack, payload_offset, value);
}

MovieDamage VideoEditField(uint64_t payload_offset, uint32_t value) {
  return EditField(VideoTrack, payload_offset, value);
}

MovieDamage SoundEntryField(uint64_t entry_offset, uint32_t value) {
  // The entry follows the "stsd" version, flags and entry count.
  return [=](const MovieFile& movie) {
    return SetPayloadU32(movie, AudioTrack(movie) + "/mdia/minf/stbl/stsd", 8 + entry_offset, value);
  };
}

MovieDamage MovieTimeScale(uint32_t value) {
  return [=](const MovieFile& movie) { return SetPayloadU32(movie, "moov/mvhd", HVNQTMovie::mvhd::kTimeScale, value); };
}

MovieDamage MovieDuration(uint32_t value) {
  return [=](const MovieFile& movie) { return SetPayloadU32(movie, "moov/mvhd", HVNQTMovie::mvhd::kDuration, value); };
}

MovieDamage AudioTableField(const char* table, uint64_t payload_offset, uint32_t value) {
  const std::string name = table;
  return [=](const MovieFile& movie) {
    return SetPayloadU32(movie, AudioTrack(movie) + "/mdia/minf/stbl/" + name, payload_offset, value);
  };
}

MovieDamage FirstAudioChunkPastTheFile() {
  return [](const MovieFile& movie) {
    const auto pastTheEnd = static_cast<uint32_t>(movie.Bytes().size() + 1);
    const std::string stbl = AudioTrack(movie) + "/mdia/minf/stbl/";
    if (movie.Find(stbl + "co64")) {
      // The high half stays 0: entry 0's low half is its last four bytes.
      return SetPayloadU32(movie, stbl + "co64", 12, pastTheEnd);
    }
    return SetPayloadU32(movie, stbl + "stco", 8, pastTheEnd);
  };
}

std::vector<AudioDamage> AudioDamages() {
  std::vector<AudioDamage> rows;
  for (NamedDamage& row : AudioExtentDamages()) rows.push_back({row.name, SmallAudioClip(), row.damage, true});
  // Payload offsets: the entries of "stsc" {first chunk, samples per chunk,
  // id} and of "stts" {count, delta} follow the version, flags and entry
  // count; the count of "stsz" follows its version, flags and constant size.
  rows.push_back({"samples per chunk of stsc entry 0: 333 -> 1", SmallAudioClip(), AudioTableField("stsc", 12, 1),
                  false});
  rows.push_back({"first audio chunk past the end of the file", SmallAudioClip(), FirstAudioChunkPastTheFile(), false});
  rows.push_back({"stts count 1334 -> 2668", SmallAudioClip(), AudioTableField("stts", 8, 2668), true});
  rows.push_back({"stsz count 1334 -> 1000", SmallAudioClip(), AudioTableField("stsz", 8, 1000), false});
  rows.push_back({"sample description id of stsc entry 1: 1 -> 2", SmallAudioClip(), AudioTableField("stsc", 28, 2),
                  false});
  rows.push_back({"movie duration 4004 -> 2002", SmallAudioClip(), MovieDuration(2002), false});
  rows.push_back({"12 frames at 30000/1001, version-2 entry", FourChannelDropFrameClip(), nullptr, true});
  rows.push_back({"100 audio sample frames past the video's end", SmallAudioClipWithSoundPastTheVideo(), nullptr, true});
  return rows;
}

std::vector<NamedDamage> AudioExtentDamages() {
  return {
      {"undamaged", nullptr},
      {"audio segment duration 1", AudioEditField(kEditSegmentDuration, 1)},
      {"audio segment media time -1", AudioEditField(kEditMediaTime, 0xFFFFFFFFu)},
      {"audio segment duration 0", AudioEditField(kEditSegmentDuration, 0)},
      {"movie time scale 48000", MovieTimeScale(48000)},
  };
}

void WriteDamagedClip(const SyntheticClip& clip, const MovieDamage& damage, const std::string& path) {
  clip.Write(path);
  if (damage) WriteFileBytes(path, damage(MovieFile::Load(path)));
}

}  // namespace kestrix::test
