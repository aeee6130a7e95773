#pragma once
// Colour stage of the table-B row bodies for one group of four pixels:
// colour differences to RGB, clamp, white balance (through highlight
// recovery where asked), primary matrix, with the optional chroma blend
// before and saturation compression after. The eight variants are one
// template over the option bits they carry.
#include <cstdint>

#include "isa/lane_sets.h"

namespace kestrix {

struct HighlightRecoveryParams;

namespace pixel_stage_b {
inline constexpr std::uint32_t kHighlightRecovery = 1;
inline constexpr std::uint32_t kSatComp = 16;
inline constexpr std::uint32_t kChromaBlend = 32;
inline constexpr std::uint32_t kOptionMask = kHighlightRecovery | kSatComp | kChromaBlend;
}  // namespace pixel_stage_b

// out: 3 vectors R, G, B, written. in: 3 vectors Y, Ca, Cb. The blocks, all
// splats: chroma blend 7 (black level, then the six blend values), saturation
// compression 6, white balance 6 (gains R, G, B, then offsets), the
// highlight-recovery block, the pivot (1), primary and secondary matrix (6
// each). Every variant takes them all and reads only its own.
template <class Lanes, std::uint32_t kOptions>
float* PixelStageB(float* out, const float* in, const float* chromaBlend, const float* satComp,
                   const float* whiteBalance, const HighlightRecoveryParams* highlightRecovery, const float* pivot,
                   const float* matrix, const float* satCompMatrix);

#define KX_PIXEL_STAGE_B_EXTERN(Lanes, options)                                                           \
  extern template float* PixelStageB<Lanes, options>(float*, const float*, const float*, const float*, \
                                                     const float*, const HighlightRecoveryParams*,       \
                                                     const float*, const float*, const float*);
#define KX_PIXEL_STAGE_B_ALL(X, Lanes) \
  X(Lanes, 0) X(Lanes, 1) X(Lanes, 16) X(Lanes, 17) X(Lanes, 32) X(Lanes, 33) X(Lanes, 48) X(Lanes, 49)
KX_PIXEL_STAGE_B_ALL(KX_PIXEL_STAGE_B_EXTERN, scalar::Lanes)
KX_PIXEL_STAGE_B_ALL(KX_PIXEL_STAGE_B_EXTERN, sse41::Lanes)
#undef KX_PIXEL_STAGE_B_EXTERN

}  // namespace kestrix
