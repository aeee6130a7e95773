#pragma once
// Tile-decoder tables C, D and E of one lane set, built at compile time from
// the decoder families. Where one decoder serves every deblocking variant of
// a scale, table C holds it three times.
#include "isa/build_namespace.h"
#include "isa/kernel_selection.h"
#include "isa/tile_decoders.h"

namespace kestrix {
namespace tile_decoder_tables {
inline namespace KX_BUILD_NAMESPACE {

// Scales whose table-C decoder deblocks, and so exists once per d.
constexpr bool HasDeblockVariants(int mode, int scale) { return scale == 0 || (scale == 1 && mode >= 2); }

template <class L, int kMode, int kScale>
constexpr void PutSamples(TileDecoderGroupTable& table) {
  constexpr uint32_t at = TileDecoderIndexC(kMode, kScale, 0);
  if constexpr (HasDeblockVariants(kMode, kScale)) {
    table[at] = &TileDecodeSamples<L, kMode, kScale, 0>;
    table[at + 1] = &TileDecodeSamples<L, kMode, kScale, 1>;
    table[at + 2] = &TileDecodeSamples<L, kMode, kScale, 2>;
  } else {
    table[at] = table[at + 1] = table[at + 2] = &TileDecodeSamples<L, kMode, kScale, 0>;
  }
}

template <class L, int kMode, int kScale>
constexpr void PutScale(TileDecoderGroupTable& c, TileDecoderTable& d, TileDecoderTable& e) {
  PutSamples<L, kMode, kScale>(c);
  d[TileDecoderIndex(kMode, kScale)] = &TileDecodeCoefficients<L, kMode, kScale>;
  if constexpr (kMode == 0) {
    e[TileDecoderIndex(kMode, kScale)] = &TileDecodePlanar<L, kScale>;
  } else {
    e[TileDecoderIndex(kMode, kScale)] = &TileDecodeSkip;
  }
}

template <class L, int kMode>
constexpr void PutMode(TileDecoderGroupTable& c, TileDecoderTable& d, TileDecoderTable& e) {
  PutScale<L, kMode, 0>(c, d, e);
  PutScale<L, kMode, 1>(c, d, e);
  PutScale<L, kMode, 2>(c, d, e);
  PutScale<L, kMode, 3>(c, d, e);
}

template <class L>
struct Tables {
  TileDecoderGroupTable c{};
  TileDecoderTable d{};
  TileDecoderTable e{};
  constexpr Tables() {
    PutMode<L, 0>(c, d, e);
    PutMode<L, 1>(c, d, e);
    PutMode<L, 2>(c, d, e);
    PutMode<L, 3>(c, d, e);
  }
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace tile_decoder_tables
}  // namespace kestrix

// Defines TileDecoderTableC, D and E of the lane set L; use it in that set's
// namespace.
#define KX_DEFINE_TILE_DECODER_TABLES(L)                           \
  constexpr ::kestrix::tile_decoder_tables::Tables<L> kTileDecoderTables; \
  const TileDecoderGroupTable TileDecoderTableC = kTileDecoderTables.c; \
  const TileDecoderTable TileDecoderTableD = kTileDecoderTables.d;       \
  const TileDecoderTable TileDecoderTableE = kTileDecoderTables.e;
