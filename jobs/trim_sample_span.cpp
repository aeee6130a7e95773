/*
 * Turns the run end the reader finds into a frame count.
 */
#include "jobs/trim_sample_span.h"

namespace kestrix {

uint64_t FramesShowingTheSampleOf(KtrxMovieReader& reader, uint64_t frame, uint64_t end) {
  return reader.EndOfShownRun(frame, end) - frame;
}

}  // namespace kestrix
