#pragma once
// A readable report of an opened clip, read through the API objects: camera,
// video, timecode, audio, motion, sidecar, processing attributes, processed
// resolutions, decoding details, the clip metadata and the per-frame values
// of the first frames. Used by kestrix-demo's "inspect" command.
#include <cstdint>
#include <string>

#include "KestrixAPI.h"

namespace kestrix::test {

// Frames whose per-frame values are shown side by side (at most).
inline constexpr std::uint64_t kInspectedFrames = 4;

std::string InspectClip(IKestrixClip* clip, const std::string& path, std::uint64_t frames = kInspectedFrames);

}  // namespace kestrix::test
