#pragma once
// How many frames of a trim's range one step copies: the frames that the
// source shows with the same sample, or with none.
#include <cstdint>

#include "movie/ktrx_movie_reader.h"

namespace kestrix {

// The frames from `frame` (before `end`) that the reader shows with the
// sample it shows for `frame`, or, where it shows none, up to the next frame
// it shows one for: at least 1. Found from the tables, however many frames
// it spans. Under the reader lock.
uint64_t FramesShowingTheSampleOf(KtrxMovieReader& reader, uint64_t frame, uint64_t end);

}  // namespace kestrix
