#pragma once
// Chroma interpolation of coding-mode-0 frames: the two colour-difference
// planes, stored at half resolution with their samples at diagonally
// opposite corners of each 2 x 2 cell (the site pattern), are brought to
// full resolution for one row and 16 columns, guided by plane 0. Pure 16-bit
// fixed point with one exact single-precision division per estimate.
// Instantiated for scalar::Lanes and sse41::Lanes.
#include <cstdint>

#include "isa/lane_sets.h"

namespace kestrix {

template <class Lanes>
struct ChromaInterp {
  // outA, outB: 16 samples of planes A and B for columns x0..x0+15 of row y
  // (x0 even). fullRow: plane 0 at (y, x0); diffRowA/B: the planes at plane
  // row y >> 1, column x0 >> 1; fullStride: plane-0 row pitch in samples
  // (the difference planes' is fullStride >> 1). Reads plane 0 at rows
  // y - 1..y + 1, columns x0 - 1..x0 + 16, and the difference planes at
  // plane columns (x0 >> 1) - 1..(x0 >> 1) + 8 of the plane rows next to y.
  // guideFloor: eight copies of the least divisor T; a T below 1 acts as 1.
  // A sitePattern outside 0..3 writes zeros to both outputs.
  static void InterpolateRow(std::int16_t* outA, std::int16_t* outB, const std::uint16_t* fullRow,
                             const std::int16_t* diffRowA, const std::int16_t* diffRowB, std::int32_t fullStride,
                             std::uint32_t row, const std::int16_t* guideFloor, std::uint32_t sitePattern);

  // The gap-row stages: 16 estimates of one plane on a row without its
  // sites, from the plane rows above and below. D: the plane at plane row
  // y >> 1, column x0 >> 1; the guide statistics are the offset and span
  // groups (eight positions each) of the vertical, rising and falling
  // directions at the positions where those estimates fall. NextRow: the
  // plane's sites lie on even rows (rows D and D + s are used); PrevRow: on
  // odd rows (D - s and D). DiagFirst: even output columns take the
  // diagonal estimate, odd ones the vertical; VertFirst the other way.
  using GapRowStage = void (*)(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset,
                               const std::int16_t* verticalSpan, const std::int16_t* risingOffset,
                               const std::int16_t* risingSpan, const std::int16_t* fallingOffset,
                               const std::int16_t* fallingSpan, std::int32_t halfStride, std::int32_t row,
                               const std::int16_t* guideFloor);
  static void EmitNextRowDiagFirst(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset,
                                   const std::int16_t* verticalSpan, const std::int16_t* risingOffset,
                                   const std::int16_t* risingSpan, const std::int16_t* fallingOffset,
                                   const std::int16_t* fallingSpan, std::int32_t halfStride, std::int32_t row,
                                   const std::int16_t* guideFloor);
  static void EmitPrevRowDiagFirst(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset,
                                   const std::int16_t* verticalSpan, const std::int16_t* risingOffset,
                                   const std::int16_t* risingSpan, const std::int16_t* fallingOffset,
                                   const std::int16_t* fallingSpan, std::int32_t halfStride, std::int32_t row,
                                   const std::int16_t* guideFloor);
  static void EmitNextRowVertFirst(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset,
                                   const std::int16_t* verticalSpan, const std::int16_t* risingOffset,
                                   const std::int16_t* risingSpan, const std::int16_t* fallingOffset,
                                   const std::int16_t* fallingSpan, std::int32_t halfStride, std::int32_t row,
                                   const std::int16_t* guideFloor);
  static void EmitPrevRowVertFirst(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset,
                                   const std::int16_t* verticalSpan, const std::int16_t* risingOffset,
                                   const std::int16_t* risingSpan, const std::int16_t* fallingOffset,
                                   const std::int16_t* fallingSpan, std::int32_t halfStride, std::int32_t row,
                                   const std::int16_t* guideFloor);
};

extern template struct ChromaInterp<scalar::Lanes>;
extern template struct ChromaInterp<sse41::Lanes>;
extern template struct ChromaInterp<avx::Lanes>;
extern template struct ChromaInterp<avx2::Lanes>;

}  // namespace kestrix
