#pragma once
// Whether a frame's header gives the size of the clip's video, before the
// header sizes any buffer of the frame's decode.
#include <cstdint>

#include "movie/frame_header.h"

namespace kestrix {

// The header's frame size, or that size at the header's resolution
// reduction, is the video's, padded at most to whole blocks at that scale.
bool FrameHeaderFitsVideo(const FrameHeader& header, uint32_t videoWidth, uint32_t videoHeight);

}  // namespace kestrix
