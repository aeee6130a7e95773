// Tile-decoder tables C, D and E of the scalar lane set.
#include "isa/kernel_selection.h"

namespace kestrix::scalar {

const TileDecoderGroupTable TileDecoderTableC = {};
const TileDecoderTable TileDecoderTableD = {};
const TileDecoderTable TileDecoderTableE = {
    nullptr, nullptr, nullptr, nullptr,
    &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip,
    &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip,
    &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip, &TileDecodeSkip,
};

}  // namespace kestrix::scalar
