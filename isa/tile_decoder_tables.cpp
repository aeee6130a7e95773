// Tile-decoder tables of the scalar reference.
#include "isa/tile_decoder_tables.h"

namespace kestrix::scalar {
KX_DEFINE_TILE_DECODER_TABLES(Lanes)
}
