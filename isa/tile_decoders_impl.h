#pragma once
// The family templates of isa/tile_decoders.h, forwarding to the kernels of
// each coding mode (TileKernels<Lanes, mode>, specialised in the mode's own
// header). Included by the per-instruction-set instantiation files only,
// together with the headers of the modes they instantiate.
#include "isa/tile_decoders.h"

namespace kestrix {

template <class Lanes, int kMode>
struct TileKernels;

template <class Lanes, int kMode, int kScale, int kDeblock>
bool TileDecodeSamples(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream) {
  return TileKernels<Lanes, kMode>::template Samples<kScale, kDeblock>(*tile, *job, frameBitstream);
}

template <class Lanes, int kMode, int kScale>
bool TileDecodeCoefficients(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream) {
  return TileKernels<Lanes, kMode>::template Coefficients<kScale>(*tile, *job, frameBitstream);
}

template <class Lanes, int kScale>
bool TileDecodePlanar(TileContext* tile, const DecodeJobState* job, const uint8_t* frameBitstream) {
  return TileKernels<Lanes, 0>::template Planar<kScale>(*tile, *job, frameBitstream);
}

}  // namespace kestrix

#define KX_INSTANTIATE_TILE_SAMPLES(L, mode, scale, d) \
  template bool TileDecodeSamples<L, mode, scale, d>(TileContext*, const DecodeJobState*, const uint8_t*)
#define KX_INSTANTIATE_TILE_COEFFICIENTS(L, mode, scale) \
  template bool TileDecodeCoefficients<L, mode, scale>(TileContext*, const DecodeJobState*, const uint8_t*)
#define KX_INSTANTIATE_TILE_PLANAR(L, scale) \
  template bool TileDecodePlanar<L, scale>(TileContext*, const DecodeJobState*, const uint8_t*)
#define KX_INSTANTIATE_DEBLOCK_TILE(L, group, d) template void DeblockTile<L, group, d>(const TileContext*)
