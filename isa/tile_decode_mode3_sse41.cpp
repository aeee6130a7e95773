// Coding-mode-3 tile decoders, SSE 4.1 instantiation.
#include "isa/lane_sse41.h"
#include "isa/tile_decode_partitioned_impl.h"

namespace kestrix {

// Instantiates the partitioned kernels for mode 3, where scale 0 parses the blocks without
// transforming them and then runs group C deblocking.
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 0, 0);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 0, 1);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 0, 2);
// Side information is also kept at scale 1 here, hence three variants, which use group A.
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 1, 0);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 1, 1);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 1, 2);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 2, 0);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 3, 3, 0);
// At scale 0 a block has 72 plane-0 positions, so Y0 and Y1 fill a record's first 144 values.
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 3, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 3, 1);
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 3, 2);
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 3, 3);

}  // namespace kestrix
