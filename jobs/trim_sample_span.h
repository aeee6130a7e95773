#pragma once
// How many frames of a trim's range one copied sample stands for: every
// following frame that the source shows with that same sample.
#include <cstdint>

#include "movie/ktrx_movie_reader.h"

namespace kestrix {

// A sample stands for at most this many frames in one step, so that a turn of
// the trim thread stays short; the next step copies it again for the rest.
inline constexpr uint64_t kMaxFramesPerTrimSample = 4096;

// The frames from `frame` (before `end`) that the reader shows with the
// sample it shows for `frame`: at least 1. Under the reader lock.
uint64_t FramesShowingTheSampleOf(KtrxMovieReader& reader, uint64_t frame, uint64_t end);

}  // namespace kestrix
