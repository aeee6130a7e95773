#pragma once
// A readable report of an opened clip: files, camera, video, timecode, audio,
// motion, the clip metadata and the per-frame values of the first frames.
// Used by kestrix-demo's "inspect" command.
#include <cstdint>
#include <string>

#include "movie/ktrx_movie_reader.h"

namespace kestrix::test {

// Frames whose per-frame values are shown side by side (at most).
inline constexpr std::uint64_t kInspectedFrames = 4;

std::string InspectClip(KtrxMovieReader& reader, std::uint64_t frames = kInspectedFrames);

}  // namespace kestrix::test
