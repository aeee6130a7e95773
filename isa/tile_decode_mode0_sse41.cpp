// Coding-mode-0 tile decoders, SSE 4.1 instantiation.
#include "isa/lane_sse41.h"
#include "isa/tile_decode_mode0_impl.h"

namespace kestrix {

// Builds the mode-0 sample, record and planar kernels on SSE 4.1 lanes.
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 0, 0, 0);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 0, 0, 1);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 0, 0, 2);
// Scales 1 to 3 stop at variant 0: Samples statically asserts it, and table C repeats that one
// pointer in three slots.
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 0, 1, 0);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 0, 2, 0);
KX_INSTANTIATE_TILE_SAMPLES(sse41::Lanes, 0, 3, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 0, 0);
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 0, 1);
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 0, 2);
// Scale 3 records are sized by kMode0EighthRecordValues, the other scales by kMode0RecordValues.
KX_INSTANTIATE_TILE_COEFFICIENTS(sse41::Lanes, 0, 3);
KX_INSTANTIATE_TILE_PLANAR(sse41::Lanes, 0);
KX_INSTANTIATE_TILE_PLANAR(sse41::Lanes, 1);
KX_INSTANTIATE_TILE_PLANAR(sse41::Lanes, 2);
KX_INSTANTIATE_TILE_PLANAR(sse41::Lanes, 3);

}  // namespace kestrix
