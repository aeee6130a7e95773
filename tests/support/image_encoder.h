#pragma once
// Encodes sample planes as a coding-mode-0 frame that decodes near-losslessly:
// every dequantisation factor 1.0, noise off, neutral deblocking weights, so
// each level is the rounded orthonormal DCT coefficient of its block.
#include <cstdint>
#include <vector>

#include "tests/support/frame_header_builder.h"
#include "tests/support/test_encoder.h"

namespace kestrix::test {

struct Mode0Planes {
  uint16_t width = 0;   // plane-0 samples, a multiple of 16
  uint16_t height = 0;  // a multiple of 8
  std::vector<uint16_t> plane0;  // width x height, 0..4095
  std::vector<int16_t> a;        // (width / 2) x (height / 2), -2048..2047
  std::vector<int16_t> b;
};

// Levels of every macroblock in raster order; coefficients beyond the code's
// range are clamped (first coefficients to +-16383, the others to +-4095).
std::vector<Mode0MacroblockLevels> Mode0LevelsFromPlanes(const Mode0Planes& planes);
// The levels of one macroblock (column, row in macroblocks): frames that differ
// only in a region re-encode just the macroblocks it covers.
Mode0MacroblockLevels Mode0MacroblockLevelsAt(const Mode0Planes& planes, int column, int row);

// Coding mode 1 codes the same planes in macroblocks of the same size: the
// levels of every macroblock in raster order, in the mode's scan order and
// divided by the dequantisation factors a coding-mode-1 header made by
// `builder` gives (its built-in matrices scaled by its quantiser).
std::vector<PartitionedMacroblockLevels> Mode1LevelsFromPlanes(const Mode0Planes& planes,
                                                               FrameHeaderBuilder builder);

// q 28 with luma matrix 1 and colour-difference matrix 2 (factor 1.0 on
// both), no noise, all four deblocking weight pairs (0, 16).
FrameHeaderBuilder NearLosslessMode0Builder();

// Side information 8 bits per macroblock, all codes 0 (the first weight pair).
std::vector<uint8_t> EncodeMode0Image(const Mode0Planes& planes, uint8_t tileColumns, uint8_t tileRows);

// Coding mode 1 has no header matrices and always deblocks with the fixed
// (4, 8) pair when it carries no side information, so the finest frame it
// allows takes quantiser 0 (every factor 33 x 4 / 32, the first coefficients'
// held at 1.0 by their caps), no noise and 8 bits of side information per
// macroblock, all codes 0, selecting the neutral pair (0, 16) that leaves the
// block edges as decoded.
FrameHeaderBuilder NearLosslessMode1Builder();
std::vector<uint8_t> EncodeMode1Image(const Mode0Planes& planes, uint8_t tileColumns, uint8_t tileRows);

// The same coding-mode-0 frame with every AC coefficient quantised by `step` (1 to 255;
// flat luma and colour-difference matrices, first coefficients kept exact
// through their caps): a smaller frame for a larger step.
std::vector<uint8_t> EncodeQuantisedMode0Image(const Mode0Planes& planes, uint8_t tileColumns, uint8_t tileRows,
                                               int step);

}  // namespace kestrix::test
