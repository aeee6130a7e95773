// Tile deblocking, SSE 4.1 instantiation.
#include "isa/deblock_tile_impl.h"
#include "isa/lane_sse41.h"

namespace kestrix {

KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::A, 0);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::A, 1);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::A, 2);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::B, 0);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::B, 1);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::B, 2);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::C, 0);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::C, 1);
KX_INSTANTIATE_DEBLOCK_TILE(sse41::Lanes, DeblockGroup::C, 2);

}  // namespace kestrix
