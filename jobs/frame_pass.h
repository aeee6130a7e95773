#pragma once
// Smooths plane 0 across the block seams next to tile borders once every
// tile of a frame has been decoded, with the three-tap filter of the weight
// pairs the tile decoders chose per block part.
#include <cstdint>

#include "jobs/decode_job_state.h"

namespace kestrix {

// Runs for the SSE 4.1, AVX, AVX2 and NEON instruction-set codes; does
// nothing for any other. Needs a state the scheduler filled: plane layout,
// tile rows and columns of at least one whole block, and deblocking data.
void FramePass(uint32_t instructionSet, const DecodeJobState* state);

}  // namespace kestrix
