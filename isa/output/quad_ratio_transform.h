#pragma once
// Upsampling step of reduced-resolution table-B decodes: gives each of the
// four inner samples of a 4 x 4 plane-0 neighbourhood (four quads) its own
// colour difference, spreading the quads' difference values in proportion
// to the samples' brightness. Four neighbourhoods side by side, one per lane.
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/output/output_params.h"

namespace kestrix {

// Order of quads, of sites and of the samples within a quad:
// 0 lower-left, 1 lower-right, 2 upper-right, 3 upper-left.
//
// The 4 x 4 site-weight matrix row by row (row 0 gives the upper-left
// quad's inner sample, rows 1, 2, 3 the upper-right, lower-left and
// lower-right ones; column c weighs site c), then the weights of a quad's
// four samples in its brightness.
struct QuadRatioParams {
  Float4 matrix[16];
  Float4 weights[4];
};
inline constexpr int kQuadRatioParamSplats = 20;
static_assert(sizeof(QuadRatioParams) == kQuadRatioParamSplats * sizeof(Float4));

struct QuadRatioTransform {
  // result: 4 vectors, the inner samples in site order (lower-left quad's
  // first). siteValues: 4 vectors in site order. Each quad: 4 vectors, its
  // samples in sample order. Samples less black are held at `floor` as
  // given; denominators are not guarded (an all-zero params block, or a
  // floor of 0 under dark samples, gives NaN or infinity). result must not
  // overlap siteValues or params.
  template <class Lanes>
  static float* Apply(float* result, const float* siteValues, const float* quadTL, const float* quadTR,
                      const float* quadBL, const float* quadBR, const Float4* floor, const Float4* black,
                      const QuadRatioParams* params);
};

#define KX_EXTERN_QUAD_RATIO_APPLY(L)                                                                      \
  extern template float* QuadRatioTransform::Apply<L>(float*, const float*, const float*, const float*,        \
                                                      const float*, const float*, const Float4*, const Float4*, \
                                                      const QuadRatioParams*);
KX_EXTERN_QUAD_RATIO_APPLY(scalar::Lanes)
KX_EXTERN_QUAD_RATIO_APPLY(sse41::Lanes)
KX_EXTERN_QUAD_RATIO_APPLY(avx::Lanes)
KX_EXTERN_QUAD_RATIO_APPLY(avx2::Lanes)
#undef KX_EXTERN_QUAD_RATIO_APPLY

}  // namespace kestrix
