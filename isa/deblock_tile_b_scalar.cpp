// Tile deblocking, scalar reference instantiation of group B (a group per
// unit: the scalar reference compiles slowly under the sanitizers).
#include "isa/deblock_tile_impl.h"
#include "isa/lane_scalar.h"

namespace kestrix {

KX_INSTANTIATE_DEBLOCK_TILE(scalar::Lanes, DeblockGroup::B, 0);
KX_INSTANTIATE_DEBLOCK_TILE(scalar::Lanes, DeblockGroup::B, 1);
KX_INSTANTIATE_DEBLOCK_TILE(scalar::Lanes, DeblockGroup::B, 2);

}  // namespace kestrix
