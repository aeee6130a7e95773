#pragma once
// Colour stage of the table-B row bodies for one group of four pixels:
// colour differences to RGB, clamp, white balance (through highlight
// recovery where asked), primary matrix, with the optional chroma blend
// before and saturation compression after. The eight variants are one
// template over the option bits they carry.
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/output/output_params.h"

namespace kestrix {

// The luma-keyed chroma blend: the black level (the input stage's), then
// the ramp start and slope, the weight offset and scale, and the target
// factors of the two colour differences.
struct ChromaBlendParams {
  Float4 blackLevel, rampStart, rampSlope, weightOffset, weightScale, targetA, targetB;
};
static_assert(sizeof(ChromaBlendParams) == 7 * sizeof(Float4));

namespace pixel_stage_b {
inline constexpr std::uint32_t kHighlightRecovery = 1;
inline constexpr std::uint32_t kSatComp = 16;
inline constexpr std::uint32_t kChromaBlend = 32;
inline constexpr std::uint32_t kOptionMask = kHighlightRecovery | kSatComp | kChromaBlend;
}  // namespace pixel_stage_b

// out: R, G, B; in: Y, Ca, Cb. Every variant takes all blocks and reads only
// those of its steps; `pivot` is the level saturation compression measures
// from (the white-balanced black level).
template <class Lanes, std::uint32_t kOptions>
Rgb4* PixelStageB(Rgb4* out, const Rgb4* in, const ChromaBlendParams* chromaBlend, const SatCompParams* satComp,
                  const WhiteBalanceParams* whiteBalance, const HighlightRecoveryParams* highlightRecovery,
                  const Float4* pivot, const MatrixParams* matrix, const MatrixParams* satCompMatrix);

// The same for two groups at once, in[0..1] to out[0..1], on the eight-lane
// types: the bits of two PixelStageB calls, in half the operations where the
// lane set has 256-bit registers.
template <class Lanes, std::uint32_t kOptions>
Rgb4* PixelStageB8(Rgb4* out, const Rgb4* in, const ChromaBlendParams* chromaBlend, const SatCompParams* satComp,
                   const WhiteBalanceParams* whiteBalance, const HighlightRecoveryParams* highlightRecovery,
                   const Float4* pivot, const MatrixParams* matrix, const MatrixParams* satCompMatrix);

#define KX_PIXEL_STAGE_B_EXTERN(Lanes, options)                                                                  \
  extern template Rgb4* PixelStageB<Lanes, options>(Rgb4*, const Rgb4*, const ChromaBlendParams*,              \
                                                    const SatCompParams*, const WhiteBalanceParams*,           \
                                                    const HighlightRecoveryParams*, const Float4*,             \
                                                    const MatrixParams*, const MatrixParams*);                 \
  extern template Rgb4* PixelStageB8<Lanes, options>(Rgb4*, const Rgb4*, const ChromaBlendParams*,             \
                                                     const SatCompParams*, const WhiteBalanceParams*,          \
                                                     const HighlightRecoveryParams*, const Float4*,            \
                                                     const MatrixParams*, const MatrixParams*);
// The options in three groups of about the same compile time (the stages
// with more options cost several times more), each built in a unit of its
// own per build.
#define KX_PIXEL_STAGE_B_GROUP_0(X, Lanes) X(Lanes, 0) X(Lanes, 1) X(Lanes, 32) X(Lanes, 33)
#define KX_PIXEL_STAGE_B_GROUP_16(X, Lanes) X(Lanes, 16) X(Lanes, 17)
#define KX_PIXEL_STAGE_B_GROUP_48(X, Lanes) X(Lanes, 48) X(Lanes, 49)
#define KX_PIXEL_STAGE_B_ALL(X, Lanes) \
  KX_PIXEL_STAGE_B_GROUP_0(X, Lanes) KX_PIXEL_STAGE_B_GROUP_16(X, Lanes) KX_PIXEL_STAGE_B_GROUP_48(X, Lanes)
KX_PIXEL_STAGE_B_ALL(KX_PIXEL_STAGE_B_EXTERN, scalar::Lanes)
KX_PIXEL_STAGE_B_ALL(KX_PIXEL_STAGE_B_EXTERN, sse41::Lanes)
KX_PIXEL_STAGE_B_ALL(KX_PIXEL_STAGE_B_EXTERN, avx::Lanes)
KX_PIXEL_STAGE_B_ALL(KX_PIXEL_STAGE_B_EXTERN, avx2::Lanes)
#undef KX_PIXEL_STAGE_B_EXTERN

}  // namespace kestrix
