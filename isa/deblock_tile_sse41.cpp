// Tile deblocking, vector builds (SSE 4.1, AVX, AVX2).
#include "isa/deblock_tile_impl.h"
#include "isa/build_lanes.h"

namespace kestrix {

KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::A, 0);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::A, 1);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::A, 2);
// Groups B and C have 24-column macroblocks whose weight quarters are six columns wide, so an
// eight-column vector straddles quarters: weights are laid out per macroblock, and vertical edges
// run sample by sample.
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::B, 0);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::B, 1);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::B, 2);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::C, 0);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::C, 1);
KX_INSTANTIATE_DEBLOCK_TILE(KX_LANES, DeblockGroup::C, 2);

}  // namespace kestrix
