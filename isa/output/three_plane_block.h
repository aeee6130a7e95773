#pragma once
// Input stage of the full-resolution table-B row bodies: reads a block of
// two rows by eight plane-0 samples with the neighbouring samples of both
// colour-difference planes, curves them, and rebuilds both colour
// differences at every pixel from the nearest difference sites, weighted by
// the curved plane-0 values (the guide weights).
#include <cstdint>

#include "isa/lane_sets.h"
#include "isa/output/output_params.h"

namespace kestrix {

// Fills `out` (12 vectors of four f32, no alignment needed) with four
// groups of (Y, Ca, Cb): row fy + 1 even columns, row fy + 1 odd, row fy
// odd, row fy even; lane j is column fx + 2j (even) or fx + 2j + 1 (odd).
// Sample offsets are formed in 64 bits: row x stride + column.
// posFull packs (fx, fy) and posDiff (dx, dy) as column low, row high. The
// plane-A sample (dx + n, dy + m) belongs to pixel (fx + 2n, fy + 2m), the
// plane-B sample to (fx + 2n + 1, fy + 2m + 1). `curve` holds 7 splats,
// `black` and `floor` one each. Weight sums are not guarded: with a floor of
// 0 a dark neighbourhood divides by 0 (NaN or infinity).
//
// Reads exactly plane 0 rows fy - 1 .. fy + 2, columns fx - 1 .. fx + 9;
// plane A rows dy, dy + 1, columns dx .. dx + 7; plane B rows dy - 1, dy,
// columns dx - 1 .. dx + 6. The caller keeps all of these readable.
template <class Lanes>
float* LoadThreePlaneBlock(float* out, std::uint64_t posFull, std::uint64_t posDiff, const std::uint16_t* plane0,
                           const std::int16_t* planeA, const std::int16_t* planeB, std::uint32_t stride0,
                           std::uint32_t strideDiff, const CurveParams* curve, const Float4* black,
                           const Float4* floor);

#define KX_EXTERN_LOAD_THREE_PLANE_BLOCK(L)                                                                 \
  extern template float* LoadThreePlaneBlock<L>(float*, std::uint64_t, std::uint64_t, const std::uint16_t*,     \
                                                const std::int16_t*, const std::int16_t*, std::uint32_t,         \
                                                std::uint32_t, const CurveParams*, const Float4*, const Float4*);
KX_EXTERN_LOAD_THREE_PLANE_BLOCK(scalar::Lanes)
KX_EXTERN_LOAD_THREE_PLANE_BLOCK(sse41::Lanes)
KX_EXTERN_LOAD_THREE_PLANE_BLOCK(avx::Lanes)
KX_EXTERN_LOAD_THREE_PLANE_BLOCK(avx2::Lanes)
#undef KX_EXTERN_LOAD_THREE_PLANE_BLOCK

}  // namespace kestrix
