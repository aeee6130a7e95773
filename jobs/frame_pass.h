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

// The part of the frame pass that falls on plane-0 rows [rowBegin, rowEnd):
// every seam filtered on those rows, in the same order. Ranges cut where
// FramePassCuts cuts can be filtered at the same time and give together the
// bits of the whole pass.
void FramePassRows(uint32_t instructionSet, const DecodeJobState* state, uint32_t rowBegin, uint32_t rowEnd);

// Rows of plane 0 below which the pass is not cut further.
inline constexpr uint32_t kFramePassMinimumRows = 64;
// Cuts the rows of the frame pass at the given scale into at most maxPieces
// ranges of about equal height, none splitting the rows a tile-row border's
// filter reads: cuts[0] = 0 < cuts[1] < ... < cuts[n] = UINT32_MAX. Returns
// n, at least 1; `cuts` holds maxPieces + 1 entries.
uint32_t FramePassCuts(const FrameHeader& header, int32_t scaleIndex, uint32_t maxPieces, uint32_t* cuts);

}  // namespace kestrix
