#pragma once
// The test encoder's frame level: macroblock levels of a whole frame cut into
// a grid of tiles, each tile encoded and placed behind the frame header.
#include <cstdint>
#include <vector>

#include "tests/support/frame_header_builder.h"
#include "tests/support/test_encoder.h"

namespace kestrix::test {

// Macroblock size in plane-0 samples: 16 x 8 (coding modes 0 and 1),
// 24 x 12 (mode 2), 24 x 6 (mode 3).
struct MacroblockSize {
  uint16_t width;
  uint16_t height;
};
MacroblockSize MacroblockSizeOf(int codingMode);

// How a frame of whole macroblocks is cut into tiles: the macroblock columns
// and rows are spread evenly, the last tile column and row taking the rest.
struct TileGridLayout {
  std::vector<uint16_t> columnWidths;  // plane-0 samples
  std::vector<uint16_t> rowHeights;
  uint16_t tileHeight = 0;  // every row but the last
};
TileGridLayout LayoutTiles(int codingMode, uint16_t width, uint16_t height, uint8_t columns, uint8_t rows);

// Coding mode 0: `macroblocks` in raster order over the frame (width / 16 by
// height / 8). The builder keeps its other settings; its coding mode, frame
// size, grid and deblocking level (which sets the side-information bits, 4
// per level) are set here.
std::vector<uint8_t> EncodeMode0Frame(FrameHeaderBuilder builder, uint16_t width, uint16_t height,
                                      const std::vector<Mode0MacroblockLevels>& macroblocks, uint8_t tileColumns,
                                      uint8_t tileRows, uint32_t deblockLevel);

// Coding modes 1-3 with 4 - resolutionReduction partitions per tile.
std::vector<uint8_t> EncodePartitionedFrame(FrameHeaderBuilder builder, int codingMode, uint16_t width,
                                            uint16_t height,
                                            const std::vector<PartitionedMacroblockLevels>& macroblocks,
                                            uint8_t tileColumns, uint8_t tileRows, uint32_t deblockLevel,
                                            uint32_t resolutionReduction);

}  // namespace kestrix::test
