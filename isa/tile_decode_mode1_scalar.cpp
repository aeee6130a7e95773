// Coding-mode-1 tile decoders, scalar reference instantiation.
#include "isa/lane_scalar.h"
#include "isa/tile_decode_partitioned_impl.h"

namespace kestrix {

// Instantiates the partitioned tile kernels for mode 1, giving samples and coefficient records but
// no planar output.
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 1, 0, 0);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 1, 0, 1);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 1, 0, 2);
// Mode 1 keeps side information at scale 0 only, so unlike in modes 2 and 3, scale 1 needs no
// variants 1 and 2.
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 1, 1, 0);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 1, 2, 0);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 1, 3, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 1, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 1, 1);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 1, 2);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 1, 3);

}  // namespace kestrix
