#pragma once
// Drives a movie reader through everything a clip reader would ask of it:
// every track's formats, extension atoms and samples (lookups by time, plain
// and aligned reads) and every metadata item. Failures of single reads are
// the reader's clean refusals and are counted, not propagated.
#include <cstddef>
#include <cstdint>

#include "movie/qtmovie/qt_movie_reader.h"

namespace kestrix::test {

struct WalkCounts {
  uint64_t samplesRead = 0;
  uint64_t bytesRead = 0;
  uint64_t refusals = 0;  // std::exception from a single operation
  uint64_t metadataItems = 0;
};

// Walks at most maxSamplesPerTrack samples of each track.
WalkCounts WalkMovie(HVNQTMovie::QTMovieReader& reader, uint64_t maxSamplesPerTrack);

}  // namespace kestrix::test
