#pragma once
// Whole-plane kernels offered to pipeline plug-ins through the services
// object (no code of the library calls them):
//
// - ColumnPass: the vertical pass of a separable block-edge filter over a
//   16-bit plane of 16 x 8 blocks. At every horizontal block edge (rows
//   firstRow, firstRow + 8, ... below endRow; 16-column steps from
//   firstColumn below endColumn) the two rows beside it become
//   n (a + e) + c b and n (b + f) + c e in wrapping 16-bit arithmetic, the
//   weights (n, c) = weights[2k], weights[2k + 1] chosen by bits 6-7 (left
//   eight columns) and 2-3 (right eight) of the block's byte
//   codes[(x >> 4) + (stride >> 4) (r >> 3)]. The middle four columns of each
//   half are divided by 16; the two on each side of a vertical edge keep the
//   sixteen-times value for the horizontal pass. The caller keeps every
//   touched row (firstRow - 2 to the last edge + 1) and column (up to the
//   first multiple of 16 at or past endColumn - firstColumn) inside the
//   plane; an edge above row 2 is not filtered.
// - InterpolateChroma: for every row of rect and 16-column steps from its x
//   (even) while below x + width, the full-resolution difference samples of
//   the half-resolution planes A and B (row pitch stride / 2) with the 16
//   plane-0 samples at the same place, appended to the packed arrays out0,
//   outA and outB. Reads plane 0 a row above and below and one column beyond
//   each step; the guide floor is the constants' interpLevel.
// - ConvertToCurvedRgb: (width x height) / 8 groups of eight samples of the
//   packed plane-0 and difference arrays to three curved float planes.
//   Returns 0.
// - ApplyBalanceMatrixAndTable: white balance, matrix and the float output
//   table on three packed float planes, 8 x ceil(width / 8) values a row.
#include <cstdint>

#include "isa/lane_sets.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {

template <class Lanes>
struct PlaneKernels {
  static void InterpolateChroma(const FrameProcessingConstants* constants, const uint32_t* rect, uint32_t pattern,
                                uint16_t stride, const uint16_t* plane0, const int16_t* planeA,
                                const int16_t* planeB, uint16_t* out0, int16_t* outA, int16_t* outB);
  static void ColumnPass(uint16_t* plane, uint32_t firstRow, uint32_t endRow, uint32_t firstColumn,
                         uint32_t endColumn, uint32_t stride, const uint8_t* codes, const uint8_t* weights);
  static uint32_t ConvertToCurvedRgb(const FrameProcessingConstants* constants, const uint32_t* rect,
                                     const uint16_t* in0, const int16_t* inA, const int16_t* inB, float* out0,
                                     float* out1, float* out2);
  static void ApplyBalanceMatrixAndTable(const FrameProcessingConstants* constants, const uint32_t* rect,
                                         const float* in0, const float* in1, const float* in2, float* out0,
                                         float* out1, float* out2);
};

extern template struct PlaneKernels<scalar::Lanes>;
extern template struct PlaneKernels<sse41::Lanes>;
extern template struct PlaneKernels<avx::Lanes>;
extern template struct PlaneKernels<avx2::Lanes>;

}  // namespace kestrix
