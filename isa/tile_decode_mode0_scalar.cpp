// Coding-mode-0 tile decoders, scalar reference instantiation.
#include "isa/lane_scalar.h"
#include "isa/tile_decode_mode0_impl.h"

namespace kestrix {

// Provides the scalar mode-0 kernels whose addresses the decoder tables take; the sample kernels
// come in three deblocking variants at scale 0, the one scale where mode 0 deblocks.
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 0, 0, 0);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 0, 0, 1);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 0, 0, 2);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 0, 1, 0);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 0, 2, 0);
KX_INSTANTIATE_TILE_SAMPLES(scalar::Lanes, 0, 3, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 0, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 0, 1);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 0, 2);
KX_INSTANTIATE_TILE_COEFFICIENTS(scalar::Lanes, 0, 3);
// Planar output takes no mode argument, since table E holds TileDecodeSkip for modes 1 to 3.
KX_INSTANTIATE_TILE_PLANAR(scalar::Lanes, 0);
KX_INSTANTIATE_TILE_PLANAR(scalar::Lanes, 1);
KX_INSTANTIATE_TILE_PLANAR(scalar::Lanes, 2);
KX_INSTANTIATE_TILE_PLANAR(scalar::Lanes, 3);

}  // namespace kestrix
