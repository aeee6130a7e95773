/*
 * Brings the bodies of the table-B stages together and supplies the macros that explicitly
 * instantiate them for a lane set. One macro covers the input stages, the quad transform and
 * pixel-stage group 0; the other emits the stage for a single option value and is also handed to
 * the group macros as their per-option action. Both name the templates unqualified, so they are
 * expanded inside namespace kestrix.
 */
#pragma once
// The table-B input and pixel stages, for the per-instruction-set files.
#include "isa/output/pixel_stage_b_impl.h"
#include "isa/output/quad_ratio_transform_impl.h"
#include "isa/output/three_plane_block_impl.h"

// The input stages and the first group of pixel stages; the other groups
// have units of their own (pixel_stages_b_<group>_*.cpp).
#define KX_TABLE_B_STAGES_INSTANTIATE(Lanes)                                                                    \
  template float* LoadThreePlaneBlock<Lanes>(float*, std::uint64_t, std::uint64_t, const std::uint16_t*,        \
                                             const std::int16_t*, const std::int16_t*, std::uint32_t,          \
                                             std::uint32_t, const CurveParams*, const Float4*, const Float4*); \
  template float* QuadRatioTransform::Apply<Lanes>(float*, const float*, const float*, const float*,           \
                                                   const float*, const float*, const Float4*, const Float4*,   \
                                                   const QuadRatioParams*);                                    \
  KX_PIXEL_STAGE_B_GROUP_0(KX_PIXEL_STAGE_B_DEFINE, Lanes)
// Emits the four- and eight-pixel forms together, so an option value has both widths. A given lane
// set and option value may be defined this way only once in the program. The expansion ends in its
// own semicolon, so uses need none.
#define KX_PIXEL_STAGE_B_DEFINE(Lanes, options)                                                           \
  template Rgb4* PixelStageB<Lanes, options>(Rgb4*, const Rgb4*, const ChromaBlendParams*,               \
                                             const SatCompParams*, const WhiteBalanceParams*,              \
                                             const HighlightRecoveryParams*, const Float4*,                \
                                             const MatrixParams*, const MatrixParams*);                    \
  template Rgb4* PixelStageB8<Lanes, options>(Rgb4*, const Rgb4*, const ChromaBlendParams*,              \
                                              const SatCompParams*, const WhiteBalanceParams*,             \
                                              const HighlightRecoveryParams*, const Float4*,               \
                                              const MatrixParams*, const MatrixParams*);
