#pragma once
// What a tile decoder leaves of a tile whose bits ran out: from the
// macroblock that failed to the tile's end, every plane it writes (and the
// side information it keeps) is cleared to zero, so a damaged frame decodes
// to the same bytes whatever the reused buffers held. Only the failure path
// calls it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "jobs/tile_context.h"

namespace kestrix {

// One plane's macroblocks: macroblock (row, column) of the tile covers `rows`
// rows of `rowBytes` bytes, `strideBytes` apart, from base + (row * rows *
// strideBytes + column * rowBytes). A null base is skipped.
struct MacroblockExtent {
  void* base;
  size_t rowBytes;
  uint32_t rows;
  size_t strideBytes;
};

// Macroblocks `first` onwards, in raster order over the tile's
// tileBlocksAcross x tileBlocksDown.
void ClearMacroblocksFrom(const TileContext& tile, uint32_t first, std::initializer_list<MacroblockExtent> planes);

// The side information of the tile as the decoders store it, or a null extent
// when `kept` is false or the tile has none.
MacroblockExtent SideInfoExtent(const TileContext& tile, bool kept);

// The sample planes as the tile decoders write them (16-bit samples; a
// macroblock row of samples every second stride), a macroblock covering
// `lumaWidth` x `lumaRows` samples of plane 0 and `chromaWidth` x
// `chromaRows` of planes A and B, and the side information when `keepsSide`.
void ClearSamplesFrom(const TileContext& tile, uint32_t first, size_t lumaWidth, uint32_t lumaRows,
                      size_t chromaWidth, uint32_t chromaRows, bool keepsSide);

// The coefficient records in plane 0, one of `recordBytes` a macroblock and
// blocksAcross a row, and the side information when `keepsSide`.
void ClearRecordsFrom(const TileContext& tile, uint32_t first, size_t recordBytes, bool keepsSide);

}  // namespace kestrix
