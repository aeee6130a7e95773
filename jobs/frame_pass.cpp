#include "jobs/frame_pass.h"

#include "jobs/decode_geometry.h"
#include "kestrix_simd_services.h"

namespace kestrix {
namespace {

struct WeightPair {
  int32_t neighbour;
  int32_t centre;
};

// Deblocking codes of one block: which weight pair each part of it takes.
// K = 0 has none (the fixed pair everywhere); 8 has one byte per block; 16
// has two, stored least significant byte first.
template <uint32_t K>
struct BlockCodes {
  uint32_t word = 0;

  static BlockCodes At(const uint8_t* data, uint32_t block) {
    if constexpr (K == 8) return {data[block]};
    if constexpr (K == 16) return {uint32_t{data[2 * block]} | uint32_t{data[2 * block + 1]} << 8};
    return {};
  }
  uint32_t Field(uint32_t shift) const { return (word >> shift) & 3u; }
  // Top edge, part `part` of `parts` across the block.
  uint32_t TopEdge(uint32_t sample, uint32_t samples) const {
    if constexpr (K == 8) return Field(sample < samples / 2 ? 6 : 2);
    static constexpr uint32_t kQuarterShifts[4] = {14, 12, 6, 4};
    return Field(kQuarterShifts[sample / (samples / 4)]);
  }
  uint32_t MiddleSeam(bool lowerHalf) const {
    if constexpr (K == 8) return Field(4);
    return Field(lowerHalf ? 8 : 10);
  }
  uint32_t RightEdge(bool lowerHalf) const {
    if constexpr (K == 8) return Field(0);
    return Field(lowerHalf ? 0 : 2);
  }
};

struct Plane {
  uint16_t* samples;
  uint32_t stride;
  uint16_t* Row(uint32_t y) const { return samples + size_t{y} * stride; }
};

// Seam between rows y - 1 and y at column x, in unsigned 16-bit arithmetic
// that wraps, the division a logical shift.
void FilterVertical(const Plane& plane, uint32_t x, uint32_t y, WeightPair w) {
  const uint32_t p0 = plane.Row(y - 2)[x], p1 = plane.Row(y - 1)[x];
  const uint32_t p2 = plane.Row(y)[x], p3 = plane.Row(y + 1)[x];
  plane.Row(y - 1)[x] = static_cast<uint16_t>(((w.neighbour * (p0 + p2) + w.centre * p1) & 0xFFFFu) >> 4);
  plane.Row(y)[x] = static_cast<uint16_t>(((w.neighbour * (p1 + p3) + w.centre * p2) & 0xFFFFu) >> 4);
}

// Seam between samples s - 1 and s of a row, on signed samples in 32-bit
// arithmetic, the division rounding toward zero; the low 16 bits are kept.
void FilterHorizontal(uint16_t* row, uint32_t s, WeightPair w) {
  const int32_t p0 = static_cast<int16_t>(row[s - 2]), p1 = static_cast<int16_t>(row[s - 1]);
  const int32_t p2 = static_cast<int16_t>(row[s]), p3 = static_cast<int16_t>(row[s + 1]);
  row[s - 1] = static_cast<uint16_t>((w.neighbour * (p0 + p2) + w.centre * p1) / 16);
  row[s] = static_cast<uint16_t>((w.neighbour * (p1 + p3) + w.centre * p2) / 16);
}

// One body per (bits per block, samples filtered per block at tile-row
// borders): 16 for the narrow bodies, 24 for the wide ones.
template <uint32_t K, uint32_t BorderSamples>
void FramePassBody(const DecodeJobState& state, const BlockSizes& blocks) {
  WeightPair pairs[4];
  for (int c = 0; c < 4; ++c) {
    pairs[c] = K == 0 ? WeightPair{4, 8} : WeightPair{state.deblockWeights[c].neighbour, state.deblockWeights[c].centre};
  }
  const auto codesOf = [&](uint32_t block) { return BlockCodes<K>::At(state.deblockData, block); };
  const Plane plane{state.plane0, state.plane0Width};
  const uint32_t bw = blocks.scaledWidth, bh = blocks.scaledHeight, hw = bw / 2;
  const uint32_t across = blocks.blocksAcross;
  const uint32_t tileRowBlocks = state.tileRowHeights[0] / blocks.height;

  // 1. Tile-row borders, across the first samples of every block below.
  for (uint32_t t = 1; t < state.tileRows; ++t) {
    const uint32_t blockRow = t * tileRowBlocks;
    const uint32_t y = blockRow * bh;
    for (uint32_t bc = 0; bc < across; ++bc) {
      const BlockCodes<K> codes = codesOf(blockRow * across + bc);
      for (uint32_t i = 0; i < BorderSamples; ++i) {
        FilterVertical(plane, bc * bw + i, y, pairs[K == 0 ? 0 : codes.TopEdge(i, BorderSamples)]);
      }
    }
  }

  // Middle seam and right edge of block `bc` on the rows of block row `blockRow`.
  const auto filterBlockRow = [&](uint32_t blockRow, uint32_t bc) {
    const BlockCodes<K> codes = codesOf(blockRow * across + bc);
    for (uint32_t j = 0; j < bh; ++j) {
      const bool lower = j >= bh / 2;
      uint16_t* row = plane.Row(blockRow * bh + j);
      FilterHorizontal(row, bc * bw + hw, pairs[K == 0 ? 0 : codes.MiddleSeam(lower)]);
      FilterHorizontal(row, bc * bw + bw, pairs[K == 0 ? 0 : codes.RightEdge(lower)]);
    }
  };

  // 2. The first and the last block row of every tile row.
  for (uint32_t r = 0; r < state.tileRows; ++r) {
    const uint32_t first = r * tileRowBlocks;
    const uint32_t count = state.tileRowHeights[r] / blocks.height;
    for (uint32_t bc = 0; bc + 1 < across; ++bc) filterBlockRow(first, bc);
    if (count > 1) {
      for (uint32_t bc = 0; bc + 1 < across; ++bc) filterBlockRow(first + count - 1, bc);
    }
  }

  // 3. Tile-column borders in the block rows between.
  for (uint32_t c = 1, x = state.tileColumnWidths[0]; c < state.tileColumns; x += state.tileColumnWidths[c], ++c) {
    const uint32_t e = x / blocks.width;
    for (uint32_t r = 0; r < state.tileRows; ++r) {
      const uint32_t first = r * tileRowBlocks;
      const uint32_t count = state.tileRowHeights[r] / blocks.height;
      for (uint32_t blockRow = first + 1; count > 2 && blockRow + 1 < first + count; ++blockRow) {
        filterBlockRow(blockRow, e - 1);
      }
    }
  }
}

}  // namespace

void FramePass(uint32_t instructionSet, const DecodeJobState* state) {
  if (instructionSet != kInstructionSetSSE41 && instructionSet != kInstructionSetAVX &&
      instructionSet != kInstructionSetAVX2 && instructionSet != kInstructionSetNEON) {
    return;
  }
  const FrameHeader& header = *state->header;
  BlockSizes blocks;
  if (!GetBlockSizes(header, static_cast<int32_t>(state->scaleIndex), &blocks)) return;
  const bool wide = header.codingMode == kCodingModeBlockShape1 && state->scaleIndex == 0;
  switch (header.SideInfoBits()) {
    case 0:
      return wide ? FramePassBody<0, 24>(*state, blocks) : FramePassBody<0, 16>(*state, blocks);
    case 8:
      return wide ? FramePassBody<8, 24>(*state, blocks) : FramePassBody<8, 16>(*state, blocks);
    case 16:
      return wide ? FramePassBody<16, 24>(*state, blocks) : FramePassBody<16, 16>(*state, blocks);
    default:
      return;  // 4, 12 and 24 bits per block have no body
  }
}

}  // namespace kestrix
