#pragma once
// Synthetic clips with one field of their movie header changed after they
// were written, for the tests of what a reader and a trim make of them.
//
//   WriteDamagedClip(SmallAudioClip(), AudioEditField(kEditSegmentDuration, 1), path);
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/atom_walker.h"
#include "support/synthetic_clip.h"

namespace kestrix::test {

// The file's bytes with the damage done.
using MovieDamage = std::function<std::vector<uint8_t>(const MovieFile&)>;

// 4 frames at 24000/1001 with frame 2 dropped (3 samples), 8 kHz stereo
// 24-bit audio (1,334 sample frames, a version-1 sound entry), motion data.
SyntheticClip SmallAudioClip();
// The same with 100 sample frames of audio past the video's end (1,434).
SyntheticClip SmallAudioClipWithSoundPastTheVideo();
// 12 frames with 48 kHz 4-channel 24-bit audio, in a version-2 sound entry.
SyntheticClip FourChannelAudioClip();
// The same at 30000/1001 (drop-frame): 19,219 sample frames, whose split by
// frame falls between sample frames.
SyntheticClip FourChannelDropFrameClip();

// Payload offsets of the first "elst" entry's fields.
inline constexpr uint64_t kEditSegmentDuration = 8;
inline constexpr uint64_t kEditMediaTime = 12;
inline constexpr uint64_t kEditMediaRate = 16;

// A field of the audio track's first edit.
MovieDamage AudioEditField(uint64_t payload_offset, uint32_t value);
// A field of the video track's first edit.
MovieDamage VideoEditField(uint64_t payload_offset, uint32_t value);
// One edit of a video track: movie units, media units (-1: empty), 16.16 rate.
struct VideoEdit {
  uint32_t segmentDuration;
  int32_t mediaTime;
  uint32_t mediaRate = 0x10000;
};
// The video track's edits replaced by these.
MovieDamage VideoEdits(std::vector<VideoEdit> edits);
// The "edts" of the track holding the atom at `inner` (a path below the
// track) renamed `type`: the track keeps the bytes, but no edit list.
MovieDamage EditsRenamed(std::string inner, const char (&type)[5]);
// The duration in the video track's header (movie units), from which the
// clip counts its frames.
MovieDamage VideoTrackDuration(uint32_t value);
// A 32-bit field of the audio track's sound entry, at its offset in the entry.
MovieDamage SoundEntryField(uint64_t entry_offset, uint32_t value);
MovieDamage MovieTimeScale(uint32_t value);
MovieDamage MovieDuration(uint32_t value);
// A 32-bit field of one of the audio track's sample tables ("stsc", "stts", ...).
MovieDamage AudioTableField(const char* table, uint64_t payload_offset, uint32_t value);
// The audio track's first chunk placed past the end of the file.
MovieDamage FirstAudioChunkPastTheFile();
// The same for the track of a motion kind (0 gyroscope, 1 accelerometer).
MovieDamage MotionTableField(uint32_t kind, const char* table, uint64_t payload_offset, uint32_t value);
MovieDamage FirstMotionChunkPastTheFile(uint32_t kind);
// The stored size at the start of the first sample of a motion kind's track:
// its tables stay whole, its bytes do not.
MovieDamage FirstMotionSampleStoredSize(uint32_t kind, uint32_t value);
// A motion track of one chunk split in two, the first holding
// `firstChunkSamples` samples and the second the rest, where they were
// stored, or past the end of the file. The tables must give every chunk the
// same number of samples.
MovieDamage MotionInTwoChunks(uint32_t kind, uint32_t firstChunkSamples, bool secondPastTheFile);

struct NamedDamage {
  const char* name;
  MovieDamage damage;  // null: the clip as written
};
// The small clip as written, and the four damages to its audio's extent
// (three to the audio's edit, one to the movie's time scale) under which the
// clip still counts all 1,334 of its audio sample frames.
std::vector<NamedDamage> AudioExtentDamages();

// A clip and one damage to it (none: the clip as written).
struct TrackDamage {
  const char* name;
  SyntheticClip clip;
  MovieDamage damage;
  bool keepsAll;  // the tables still locate every sample the clip was written with
};
using AudioDamage = TrackDamage;
using MotionDamage = TrackDamage;

// The damages to the small clip's audio extent above, with the ones that
// leave its tables locating fewer sample frames than were written, and the
// drop-frame clip as written.
std::vector<AudioDamage> AudioDamages();

// The small clip as written, and damages to the tables of its gyroscope or
// accelerometer track (some of which leave the tables locating fewer samples
// than were written) and to its movie's duration.
std::vector<MotionDamage> MotionDamages();

// Writes the clip (one file) and applies the damage, when there is one.
void WriteDamagedClip(const SyntheticClip& clip, const MovieDamage& damage, const std::string& path);

}  // namespace kestrix::test
