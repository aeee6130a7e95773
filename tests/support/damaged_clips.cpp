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

SyntheticClip FourChannelAudioClip() {
  SyntheticClip clip;
  clip.FrameCount(12).Audio({.bits = 24, .channels = 4, .sample_rate = 48000});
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
