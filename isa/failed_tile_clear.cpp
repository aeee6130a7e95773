/*
 * Zeroes the rest of a tile from a given macroblock on. The sample and record entry points
 * describe their planes as byte extents, add the side information's, and share one raster walk
 * over them.
 */
#include "isa/failed_tile_clear.h"

#include <cstring>

namespace kestrix {

void ClearMacroblocksFrom(const TileContext& tile, uint32_t first, std::initializer_list<MacroblockExtent> planes) {
  const uint32_t across = tile.tileBlocksAcross, down = tile.tileBlocksDown;
  // The divisions by across below need at least one column.
  if (across == 0) return;
  for (const MacroblockExtent& plane : planes) {
    if (!plane.base) continue;
    auto* base = static_cast<uint8_t*>(plane.base);
    for (uint32_t row = first / across; row < down; ++row) {
      // Only the first row can start part-way: with across 5 and first 7, row 1 clears columns 2
      // to 4 and later rows start at column 0. A first at or past across * down clears nothing.
      const uint32_t column = row == first / across ? first % across : 0;
      const size_t bytes = (across - column) * plane.rowBytes;
      uint8_t* at = base + size_t{row} * plane.rows * plane.strideBytes + column * plane.rowBytes;
      // One memset per line leaves the bytes between the tile's right end and the next stride
      // untouched.
      for (uint32_t y = 0; y < plane.rows; ++y) std::memset(at + y * plane.strideBytes, 0, bytes);
    }
  }
}

MacroblockExtent SideInfoExtent(const TileContext& tile, bool kept) {
  if (!kept || !tile.deblockData || tile.deblockBytes == 0) return {nullptr, 0, 0, 0};
  return {tile.deblockData, tile.deblockBytes, 1, size_t{tile.blocksAcross} * tile.deblockBytes};
}

void ClearSamplesFrom(const TileContext& tile, uint32_t first, size_t lumaWidth, uint32_t lumaRows,
                      size_t chromaWidth, uint32_t chromaRows, bool keepsSide) {
  // Plane strides count 16-bit samples, while extents are in bytes.
  const size_t pitch0 = 2 * size_t{tile.plane0Stride}, pitchC = 2 * size_t{tile.diffStride};
  ClearMacroblocksFrom(tile, first,
                       {{tile.plane0, 2 * lumaWidth, lumaRows, pitch0},
                        {tile.planeA, 2 * chromaWidth, chromaRows, pitchC},
                        {tile.planeB, 2 * chromaWidth, chromaRows, pitchC},
                        SideInfoExtent(tile, keepsSide)});
}

void ClearRecordsFrom(const TileContext& tile, uint32_t first, size_t recordBytes, bool keepsSide) {
  ClearMacroblocksFrom(tile, first,
                       {{tile.plane0, recordBytes, 1, tile.blocksAcross * recordBytes}, SideInfoExtent(tile, keepsSide)});
}

}  // namespace kestrix
