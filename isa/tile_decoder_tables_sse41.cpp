// Tile-decoder tables C, D and E of the SSE 4.1 lane set.
#include "isa/kernel_selection.h"

namespace kestrix::sse41 {

const TileDecoderGroupTable TileDecoderTableC = {};
const TileDecoderTable TileDecoderTableD = {};
const TileDecoderTable TileDecoderTableE = {
    nullptr, nullptr, nullptr, nullptr,
    &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip,
    &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip,
    &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip,
};

}  // namespace kestrix::sse41
