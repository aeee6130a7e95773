#pragma once
// The per-pixel pieces that the row bodies of both tables share, four pixels
// (one lane each) per call. Pure functions: they read their arguments and
// write only their result. Instantiated for scalar::Lanes and sse41::Lanes
// (isa/output/output_stage_{scalar,sse41}.cpp); the templates' bodies are in
// isa/output/colour_stages_impl.h.
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/output/output_params.h"

namespace kestrix {

struct OutputStageAContext;

template <class Lanes>
struct HighlightRecovery {
  // Rebuilds channels near the clip level from the reference channel and
  // the rules' sources, then applies gain and offset without any bound.
  // A NaN ramp value counts as 1; result may be input.
  static Rgb4* Apply(Rgb4* result, const Rgb4* input, const HighlightRecoveryParams* params,
                     const WhiteBalanceParams* whiteBalance);
};

template <class Lanes>
struct Lut1D {
  // result.c[k] = table[nearest(ch_k * scale) clamped to 0..32767], ties to
  // even; NaN reads entry 0.
  static Rgb4* SampleNearest3(Rgb4* result, const Float4* channel0, const Float4* channel1,
                              const Float4* channel2, const Float4* scale, const float* table);
  // p = ch_k * scale clamped to 0..32766 (NaN to 0), i = floor(p):
  // (T[i + 1] - T[i]) * (p - i) + T[i].
  static Rgb4* SampleLinear3(Rgb4* result, const Float4* channel0, const Float4* channel1,
                             const Float4* channel2, const Float4* scale, const float* table);
};

template <class Lanes>
struct Lut3D {
  // Tetrahedral interpolation in an N x N x N lattice of three floats,
  // entry (r, g, b) at float 3 * ((r * N + g) * N + b). Inputs are clamped
  // to 0..0.9999 (NaN to 0.9999) and scaled by `scale` (float(N) - 1).
  // Every vertex coordinate is limited to N - 1, so nothing outside the
  // lattice is read for any N >= 1 and any scale. All four vertices of the
  // tetrahedron add w x L, so a NaN or infinity at any of them reaches the
  // result; a one-point lattice (scale 0) gives its entry.
  static Rgb4* SampleTetrahedral(Rgb4* result, const Rgb4* input, const float* lattice, std::uint32_t n,
                                 const Float4* scale);
};

// The tone-curve saturation step of the LUT paths of both tables, on output
// values: y = ((next - c) - (c - previous)) * k + c, then
// y * 1.1689497 + (-0.07305936) (expansion from video levels).
template <class Lanes>
struct SaturationStep {
  static Rgb4* Apply(Rgb4* result, const Rgb4* input, const Float4* k);
};

// The table-A colour front end for four pixels: colour difference to
// channels with the 0..4095 clamp, input curve, white balance or highlight
// recovery, colour matrix, and saturation compression. Key: the body key;
// only its bits 1 and 16 matter. Reads four samples of each plane.
template <class Lanes, int Key>
void ColourFrontEndA(Rgb4* out, const OutputStageAContext* context, const std::uint16_t* plane0,
                     const std::int16_t* diffA, const std::int16_t* diffB);

// The LUT stages of the table-B bodies on two groups at once, in place on
// groups[0..1] (eight lanes): every channel times `scale`, then the output
// table read as floats with a unit scale (linear between entries for
// kLinear, else the nearest entry), the saturation step with factor k
// (kSaturation) and the 3D LUT (kLut3D). The bits of those four-lane
// stages applied to each group in turn; k and the lattice are read only by
// the steps that use them.
template <class Lanes, bool kLinear, bool kSaturation, bool kLut3D>
void LutStages8(Rgb4* groups, const Float4* scale, const float* table, const Float4* k, const float* lattice,
                std::uint32_t n, const Float4* maxIndex);

#define KX_LUT_STAGES_8(X, Lanes)                                                                  \
  X(Lanes, false, false, false) X(Lanes, false, false, true) X(Lanes, false, true, false)          \
  X(Lanes, false, true, true) X(Lanes, true, false, false) X(Lanes, true, false, true)             \
  X(Lanes, true, true, false) X(Lanes, true, true, true)
#define KX_LUT_STAGES_8_MEMBER(Lanes, kLinear, kSaturation, kLut3D)                                    \
  template void LutStages8<Lanes, kLinear, kSaturation, kLut3D>(Rgb4*, const Float4*, const float*, \
                                                                 const Float4*, const float*, std::uint32_t, \
                                                                 const Float4*);
#define KX_LUT_STAGES_8_EXTERN(Lanes, kLinear, kSaturation, kLut3D) extern KX_LUT_STAGES_8_MEMBER(Lanes, kLinear, kSaturation, kLut3D)
KX_LUT_STAGES_8(KX_LUT_STAGES_8_EXTERN, scalar::Lanes)
KX_LUT_STAGES_8(KX_LUT_STAGES_8_EXTERN, sse41::Lanes)
KX_LUT_STAGES_8(KX_LUT_STAGES_8_EXTERN, avx::Lanes)
KX_LUT_STAGES_8(KX_LUT_STAGES_8_EXTERN, avx2::Lanes)
#undef KX_LUT_STAGES_8_EXTERN

extern template struct HighlightRecovery<scalar::Lanes>;
extern template struct HighlightRecovery<sse41::Lanes>;
extern template struct HighlightRecovery<avx::Lanes>;
extern template struct HighlightRecovery<avx2::Lanes>;
extern template struct Lut1D<scalar::Lanes>;
extern template struct Lut1D<sse41::Lanes>;
extern template struct Lut1D<avx::Lanes>;
extern template struct Lut1D<avx2::Lanes>;
extern template struct Lut3D<scalar::Lanes>;
extern template struct Lut3D<sse41::Lanes>;
extern template struct Lut3D<avx::Lanes>;
extern template struct Lut3D<avx2::Lanes>;
extern template struct SaturationStep<scalar::Lanes>;
extern template struct SaturationStep<sse41::Lanes>;
extern template struct SaturationStep<avx::Lanes>;
extern template struct SaturationStep<avx2::Lanes>;

}  // namespace kestrix
