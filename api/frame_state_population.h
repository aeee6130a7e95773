#pragma once
// The frame object's side of the manual decoder flows: fills a FrameState
// from one of this library's frames and a pair of attribute objects (either
// may be null: the frame's own are used). Implemented with the frame.
#include <cstdint>

#include "KestrixAPI.h"
#include "api/frame_state.h"

namespace kestrix::api {

// S_OK with the state filled; a failure (a frame or attribute object that
// this library did not make, a frame without a bitstream) leaves it undefined.
HRESULT PopulateFrameStateOfFrame(IKestrixFrame* frame, FrameState* state, std::uint8_t allowedJobFlags,
                                  IKestrixClipProcessingAttributes* clipAttributes,
                                  IKestrixFrameProcessingAttributes* frameAttributes);

}  // namespace kestrix::api
