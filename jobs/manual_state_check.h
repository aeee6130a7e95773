#pragma once
// The manual decoder flows hand the job a FrameState from a host buffer. The
// job runs only on a state that still describes what the library filled in:
// a well-formed header, the sizes that header and the request imply, tile
// extents inside the bitstream and a LUT that holds its lattice.
#include <cstdint>

#include "api/frame_state.h"
#include "jobs/job_buffers.h"

namespace kestrix {

// The invariants FrameHeader::Validate established, checked on a header
// already in native order.
bool NativeFrameHeaderIsWellFormed(const FrameHeader& header);

bool ManualStateMatchesBuffers(const FrameState& state, uint8_t jobFlags, const JobBufferSet& buffers);

}  // namespace kestrix
