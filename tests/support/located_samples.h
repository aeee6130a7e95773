#pragma once
// The samples a track's tables locate inside its movie file, worked out from
// the file's atoms alone, without the library's reader: the expectation of
// the tests of what a clip announces of a track and what its reads deliver.
//
// The samples are those of the track's chunks in table order, up to the first
// chunk that "stsc" gives another sample description than the track's (its
// entry's data reference index) or whose counted samples run past the end of
// the file, and no more than the time-to-sample and sample-size tables count
// nor than a limit the caller gives.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/atom_walker.h"

namespace kestrix::test {

struct LocatedSamples {
  uint64_t count = 0;
  uint64_t sampleBytes = 0;    // of each sample: the track's samples are of one size
  std::vector<uint8_t> bytes;  // count × sampleBytes, in sample order
};

std::string TrackPath(size_t track);
// The first track whose "hdlr" names this handler; throws std::runtime_error when none does.
size_t TrackWithHandler(const MovieFile& file, const char (&handler)[5]);
uint32_t MediaTimeScale(const MovieFile& file, size_t track);
// The low 32 bits of the duration of a "mvhd" or "mdhd" of either version.
uint32_t HeaderDuration(const MovieFile& file, const AtomNode& header);

// The least of the track's time-to-sample total and its sample-size count.
uint64_t CountedSamples(const MovieFile& file, size_t track);

// Throws std::runtime_error when a table is missing.
LocatedSamples LocateTrackSamples(const MovieFile& file, size_t track,
                                  uint64_t limit = std::numeric_limits<uint64_t>::max());

}  // namespace kestrix::test
