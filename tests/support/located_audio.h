#pragma once
// The audio sample frames a clip's tables locate inside its file, worked out
// from the file's atoms alone, without the library's reader: the expectation
// of the tests of what a clip announces of its audio and what it reads.
//
// The frames are those of the sound track's chunks in table order, up to the
// first chunk that "stsc" gives another sample description than the track's
// (its entry's data reference index) or whose counted sample frames run past
// the end of the file, and no more than the time-to-sample and sample-size
// tables count nor than the movie's duration covers (audio time scale × movie
// duration / video time scale, as a 32-bit count; none for a video time scale
// of 0).
#include <cstdint>
#include <vector>

#include "support/atom_walker.h"

namespace kestrix::test {

struct LocatedAudio {
  uint64_t frames = 0;
  uint64_t frameBytes = 0;
  std::vector<uint8_t> bytes;  // frames × frameBytes, in sample order
};

// Throws std::runtime_error when the file has no sound track or a table is
// missing.
LocatedAudio LocateAudio(const MovieFile& file);

}  // namespace kestrix::test
