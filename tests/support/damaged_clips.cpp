#include "support/damaged_clips.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "movie/qtmovie/movie_layout.h"
#include "support/atom_builder.h"
#include "support/located_motion.h"
#include "support/located_samples.h"

namespace kestrix::test {
namespace {

// "moov/trak[i]" of the track a damage changes.
using TrackOf = std::function<std::string(const MovieFile&)>;

std::string AudioTrack(const MovieFile& movie) { return TrackHolding(movie, "mdia/minf/smhd"); }
std::string VideoTrack(const MovieFile& movie) { return TrackHolding(movie, "mdia/minf/vmhd"); }

MovieDamage EditField(std::string (*track)(const MovieFile&), uint64_t payload_offset, uint32_t value) {
  return [=](const MovieFile& movie) { return SetPayloadU32(movie, track(movie) + "/edts/elst", payload_offset, value); };
}

TrackOf MotionTrack(uint32_t kind) {
  return [=](const MovieFile& movie) {
    const std::optional<size_t> track = MotionTrackOf(movie, kind);
    if (!track) throw std::runtime_error("the clip has no track of motion kind " + std::to_string(kind));
    return TrackPath(*track);
  };
}

// A 32-bit field of one of a track's sample tables ("stsc", "stts", ...).
MovieDamage TableField(const TrackOf& track, const char* table, uint64_t payload_offset, uint32_t value) {
  const std::string name = table;
  return [=](const MovieFile& movie) {
    return SetPayloadU32(movie, track(movie) + "/mdia/minf/stbl/" + name, payload_offset, value);
  };
}

// Where a track's first chunk starts, and whether its table holds 64-bit offsets.
struct FirstChunk {
  uint64_t offset;
  bool large;
};

FirstChunk FirstChunkOf(const MovieFile& movie, const std::string& stbl) {
  const bool large = movie.Find(stbl + "co64") != nullptr;
  const AtomNode& offsets = movie.Get(stbl + (large ? "co64" : "stco"));
  return {large ? movie.U64(offsets.PayloadOffset() + 8) : movie.PayloadU32(offsets, 8), large};
}

MovieDamage FirstChunkPastTheFile(const TrackOf& track) {
  return [=](const MovieFile& movie) {
    const auto pastTheEnd = static_cast<uint32_t>(movie.Bytes().size() + 1);
    const std::string stbl = track(movie) + "/mdia/minf/stbl/";
    if (movie.Find(stbl + "co64")) {
      // The high half stays 0: entry 0's low half is its last four bytes.
      return SetPayloadU32(movie, stbl + "co64", 12, pastTheEnd);
    }
    return SetPayloadU32(movie, stbl + "stco", 8, pastTheEnd);
  };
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

MovieDamage VideoEdits(std::vector<VideoEdit> edits) {
  return [edits = std::move(edits)](const MovieFile& movie) {
    AtomBuilder elst;
    elst.Begin("elst").U32(0).U32(static_cast<uint32_t>(edits.size()));
    for (const VideoEdit& edit : edits) {
      elst.U32(edit.segmentDuration).U32(static_cast<uint32_t>(edit.mediaTime)).U32(edit.mediaRate);
    }
    return ReplaceAtom(movie, VideoTrack(movie) + "/edts/elst", elst.End().Take());
  };
}

MovieDamage EditsRenamed(std::string inner, const char (&type)[5]) {
  return [inner = std::move(inner), name = HVNQTMovie::FourCC(type)](const MovieFile& movie) {
    std::vector<uint8_t> bytes = movie.Bytes();
    const uint64_t at = movie.Get(TrackHolding(movie, inner) + "/edts").offset + 4;
    for (int b = 0; b < 4; ++b) bytes.at(at + b) = static_cast<uint8_t>(name >> (24 - 8 * b));
    return bytes;
  };
}

MovieDamage VideoTrackDuration(uint32_t value) {
  return [=](const MovieFile& movie) {
    return SetPayloadU32(movie, VideoTrack(movie) + "/tkhd", HVNQTMovie::tkhd::kDuration, value);
  };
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
  return TableField(AudioTrack, table, payload_offset, value);
}

MovieDamage FirstAudioChunkPastTheFile() { return FirstChunkPastTheFile(AudioTrack); }

MovieDamage MotionTableField(uint32_t kind, const char* table, uint64_t payload_offset, uint32_t value) {
  return TableField(MotionTrack(kind), table, payload_offset, value);
}

MovieDamage FirstMotionChunkPastTheFile(uint32_t kind) { return FirstChunkPastTheFile(MotionTrack(kind)); }

MovieDamage FirstMotionSampleStoredSize(uint32_t kind, uint32_t value) {
  const TrackOf track = MotionTrack(kind);
  return [=](const MovieFile& movie) {
    const uint64_t first = FirstChunkOf(movie, track(movie) + "/mdia/minf/stbl/").offset;
    std::vector<uint8_t> bytes = movie.Bytes();
    for (int i = 0; i < 4; ++i) bytes.at(first + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    return bytes;
  };
}

MovieDamage MotionInTwoChunks(uint32_t kind, uint32_t firstChunkSamples, bool secondPastTheFile) {
  const TrackOf track = MotionTrack(kind);
  return [=](const MovieFile& movie) {
    const std::string stbl = track(movie) + "/mdia/minf/stbl/";
    const auto [first, large] = FirstChunkOf(movie, stbl);
    const uint64_t sampleBytes = movie.PayloadU32(movie.Get(stbl + "stsz"), 4);
    // The file grows by the one entry added, far less than a chunk's alignment.
    const uint64_t second = secondPastTheFile ? movie.Bytes().size() + 4096 : first + firstChunkSamples * sampleBytes;
    const MovieFile split(SetPayloadU32(movie, stbl + "stsc", 12, firstChunkSamples));
    return ReplaceAtom(split, stbl + (large ? "co64" : "stco"), ChunkOffsetAtom({first, second}, large));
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

std::vector<MotionDamage> MotionDamages() {
  // SmallAudioClip's gyroscope holds 34 samples, its accelerometer 17, each
  // track in one chunk. Payload offsets as in AudioDamages.
  const SyntheticClip clip = SmallAudioClip();
  return {
      {"undamaged", clip, nullptr, true},
      {"gyroscope samples per chunk of stsc entry 0: 34 -> 10", clip, MotionTableField(0, "stsc", 12, 10), false},
      {"first gyroscope chunk past the end of the file", clip, FirstMotionChunkPastTheFile(0), false},
      {"gyroscope stts count 34 -> 68", clip, MotionTableField(0, "stts", 8, 68), true},
      {"gyroscope stsz count 34 -> 20", clip, MotionTableField(0, "stsz", 8, 20), false},
      {"sample description id of gyroscope stsc entry 0: 1 -> 2", clip, MotionTableField(0, "stsc", 16, 2), false},
      {"accelerometer stts count 17 -> 34", clip, MotionTableField(1, "stts", 8, 34), true},
      {"accelerometer stsz count 17 -> 1", clip, MotionTableField(1, "stsz", 8, 1), false},
      {"gyroscope in two chunks of 17", clip, MotionInTwoChunks(0, 17, false), true},
      {"gyroscope in two chunks of 17, the second past the end of the file", clip, MotionInTwoChunks(0, 17, true),
       false},
      {"movie duration 4004 -> 2002", clip, MovieDuration(2002), true},
  };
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
