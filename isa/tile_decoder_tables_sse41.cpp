// Tile-decoder tables of the vector builds (SSE 4.1, AVX, AVX2).
#include "isa/build_lanes.h"
#include "isa/tile_decoder_tables.h"

namespace kestrix::KX_LANE_NAMESPACE {
KX_DEFINE_TILE_DECODER_TABLES(Lanes)
}
