/*
 * Cuts a frame's macroblock levels into tiles, has each tile encoded and lets a FrameHeaderBuilder
 * assemble the bitstream. The two public encoders set the mode-dependent header fields and then
 * share EncodeFrame, each passing a callback that encodes one tile and stores its sub-streams in
 * the builder. LayoutTiles supplies both the sizes written to the header and the ones used for
 * cutting, so the two agree.
 */
#include "tests/support/frame_encoder.h"

#include <span>
#include <stdexcept>

namespace kestrix::test {
namespace {

// Gives each part units / parts units and the remainder to the last. Ten units of 16 samples in 4
// parts become 32, 32, 32 and (10 - 6) * 16 = 64.
std::vector<uint16_t> Spread(uint32_t units, uint32_t parts, uint32_t unitSize) {
  // Zero parts would divide by zero, and more parts than units would make tiles of size 0.
  if (parts == 0 || parts > units) throw std::invalid_argument("LayoutTiles: more tiles than macroblocks");
  std::vector<uint16_t> sizes(parts, static_cast<uint16_t>(units / parts * unitSize));
  sizes.back() = static_cast<uint16_t>((units - units / parts * (parts - 1)) * unitSize);
  return sizes;
}

// The macroblocks of one tile, in raster order within it.
template <typename Levels>
std::vector<Levels> TileMacroblocks(const std::vector<Levels>& frame, uint32_t frameColumns, uint32_t firstColumn,
                                    uint32_t columns, uint32_t firstRow, uint32_t rows) {
  std::vector<Levels> tile;
  for (uint32_t r = 0; r < rows; ++r) {
    // With 10 frame columns, a tile starting at column 2, row 1 takes its second macroblock from 1
    // * 10 + 2 + 1 = 13.
    for (uint32_t c = 0; c < columns; ++c) tile.push_back(frame.at((firstRow + r) * frameColumns + firstColumn + c));
  }
  return tile;
}

template <typename Levels, typename EncodeTile>
std::vector<uint8_t> EncodeFrame(FrameHeaderBuilder& builder, int codingMode, uint16_t width, uint16_t height,
                                 const std::vector<Levels>& macroblocks, uint8_t tileColumns, uint8_t tileRows,
                                 EncodeTile encodeTile) {
  const MacroblockSize mb = MacroblockSizeOf(codingMode);
  if (width % mb.width || height % mb.height) throw std::invalid_argument("EncodeFrame: not whole macroblocks");
  const uint32_t frameColumns = width / mb.width;
  // For example, 48 x 16 samples in mode 0 need 3 * 2 = 6 macroblocks.
  if (macroblocks.size() != size_t{frameColumns} * (height / mb.height)) {
    throw std::invalid_argument("EncodeFrame: wrong number of macroblocks");
  }
  const TileGridLayout layout = LayoutTiles(codingMode, width, height, tileColumns, tileRows);
  builder.Frame(width, height).TileGrid(tileColumns, tileRows).TileColumnWidths(layout.columnWidths);
  builder.TileHeight(layout.tileHeight);
  uint32_t firstColumn = 0;
  for (uint32_t c = 0; c < tileColumns; ++c) {
    uint32_t firstRow = 0;
    for (uint32_t r = 0; r < tileRows; ++r) {
      const uint32_t columns = layout.columnWidths[c] / mb.width;
      const uint32_t rows = layout.rowHeights[r] / mb.height;
      // The callback writes into the same builder, so Build has to wait until the loops are done.
      // The order of the tiles here does not matter, as the builder files them by position.
      encodeTile(c, r, TileMacroblocks(macroblocks, frameColumns, firstColumn, columns, firstRow, rows));
      firstRow += rows;
    }
    firstColumn += layout.columnWidths[c] / mb.width;
  }
  return builder.Build();
}

}  // namespace

MacroblockSize MacroblockSizeOf(int codingMode) {
  switch (codingMode) {
    case 0:
    case 1: return {16, 8};
    case 2: return {24, 12};
    case 3: return {24, 6};
    default: throw std::invalid_argument("MacroblockSizeOf: coding mode 0 to 3");
  }
}

TileGridLayout LayoutTiles(int codingMode, uint16_t width, uint16_t height, uint8_t columns, uint8_t rows) {
  const MacroblockSize mb = MacroblockSizeOf(codingMode);
  TileGridLayout layout;
  // The division drops a partial macroblock: 50 samples of width in mode 0 are laid out as 48.
  // EncodeFrame rejects such sizes beforehand.
  layout.columnWidths = Spread(width / mb.width, columns, mb.width);
  layout.rowHeights = Spread(height / mb.height, rows, mb.height);
  // With a single tile row this is the whole height, as the first row is also the last.
  layout.tileHeight = layout.rowHeights.front();
  return layout;
}

// The builder is taken by value, so the caller's copy stays unchanged and can serve for further
// frames.
std::vector<uint8_t> EncodeMode0Frame(FrameHeaderBuilder builder, uint16_t width, uint16_t height,
                                      const std::vector<Mode0MacroblockLevels>& macroblocks, uint8_t tileColumns,
                                      uint8_t tileRows, uint32_t deblockLevel) {
  builder.CodingMode(0).DeblockLevel(deblockLevel);
  return EncodeFrame(builder, 0, width, height, macroblocks, tileColumns, tileRows,
                     [&](uint32_t c, uint32_t r, const std::vector<Mode0MacroblockLevels>& tile) {
                       // Mode 0 has one sub-stream per tile, number 0. Level 2 gives 8
                       // side-information bits.
                       builder.TilePayload(c, r, 0, EncodeMode0Tile(tile, 4 * deblockLevel));
                     });
}

std::vector<uint8_t> EncodePartitionedFrame(FrameHeaderBuilder builder, int codingMode, uint16_t width,
                                            uint16_t height,
                                            const std::vector<PartitionedMacroblockLevels>& macroblocks,
                                            uint8_t tileColumns, uint8_t tileRows, uint32_t deblockLevel,
                                            uint32_t resolutionReduction) {
  if (codingMode < 1 || codingMode > 3) throw std::invalid_argument("EncodePartitionedFrame: coding mode 1 to 3");
  builder.CodingMode(static_cast<uint32_t>(codingMode)).DeblockLevel(deblockLevel);
  builder.ResolutionReduction(resolutionReduction);
  // Mode 2 takes twice the bits: level 3 gives 24 there and 12 in modes 1 and 3.
  const unsigned sideBits = 4 * deblockLevel * (codingMode == 2 ? 2 : 1);
  // A reduction of 1 leaves partitions 0 to 2. The offset table still has four slots per tile; the
  // one without a payload gets an offset but no data.
  const int partitions = 4 - static_cast<int>(resolutionReduction);
  return EncodeFrame(builder, codingMode, width, height, macroblocks, tileColumns, tileRows,
                     [&](uint32_t c, uint32_t r, const std::vector<PartitionedMacroblockLevels>& tile) {
                       const auto parts = EncodePartitionedTile(codingMode, tile, sideBits, partitions);
                       for (int k = 0; k < partitions; ++k) builder.TilePayload(c, r, static_cast<uint32_t>(k), parts[k]);
                     });
}

}  // namespace kestrix::test
