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
// 12 frames with 48 kHz 4-channel 24-bit audio, in a version-2 sound entry.
SyntheticClip FourChannelAudioClip();

// Payload offsets of the first "elst" entry's fields.
inline constexpr uint64_t kEditSegmentDuration = 8;
inline constexpr uint64_t kEditMediaTime = 12;

// A field of the audio track's first edit.
MovieDamage AudioEditField(uint64_t payload_offset, uint32_t value);
// A field of the video track's first edit.
MovieDamage VideoEditField(uint64_t payload_offset, uint32_t value);
// A 32-bit field of the audio track's sound entry, at its offset in the entry.
MovieDamage SoundEntryField(uint64_t entry_offset, uint32_t value);
MovieDamage MovieTimeScale(uint32_t value);

struct NamedDamage {
  const char* name;
  MovieDamage damage;  // null: the clip as written
};
// The small clip as written, and the four damages to its audio's extent
// (three to the audio's edit, one to the movie's time scale) under which the
// clip still counts all 1,334 of its audio sample frames.
std::vector<NamedDamage> AudioExtentDamages();

// Writes the clip (one file) and applies the damage, when there is one.
void WriteDamagedClip(const SyntheticClip& clip, const MovieDamage& damage, const std::string& path);

}  // namespace kestrix::test
