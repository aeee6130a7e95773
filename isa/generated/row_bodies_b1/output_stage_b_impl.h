#pragma once
// The table-B row body template. One instance per flag key and format
// column; every stage is chosen at build time:
//   input  - bit 6 clear: LoadThreePlaneBlock; set: the scaled gather and two
//            QuadRatioTransform::Apply calls;
//   pixel  - the PixelStageB variant of bits 0, 4, 5;
//   output - bits 1 and 3 clear: the format's writer through the output
//            table; otherwise output scale, 1D lookup, the bit-1 step (bit
//            1), the 3D LUT (bit 3), and the normalised store.
// Included only by the per-instruction-set build units.
#include <cstddef>
#include <cstdint>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/output/colour_stages.h"
#include "isa/output/pixel_stage_b.h"
#include "isa/output/pixel_writers.h"
#include "isa/output/quad_ratio_transform.h"
#include "isa/output/table_b_curves.h"
#include "isa/output/table_b_lane_helpers.h"
#include "isa/output/three_plane_block.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {

namespace table_b {


// Block layout shared by every stage: four groups of three vectors. Group 0
// is row 1 even pixels, 1 row 1 odd, 2 row 0 odd, 3 row 0 even.
inline constexpr int kGroups = 4;

// The scaled input stage: plane 0 holds one sample per output pixel and each
// difference plane one sample per 2 x 2 cell; the block's pixels sit where
// four cells meet. Lane j of every vector is the corner of cells
// (X0 + 2j .. X0 + 2j + 3, Y0 .. Y0 + 3), X0, Y0 the block position plus the
// record's plane-0 origin. Reads plane 0 rows Y0..Y0+3, columns X0..X0+9,
// and both difference planes rows YD, YD+1, columns XD..XD+7.
template <class Lanes>
KX_TABLE_B_INLINE void LoadScaledBlock(Rgb4* block, const OutputStageBContext* ctx, std::uint64_t blockPos,
                                      std::uint64_t posDiff) {
  using F = typename Lanes::F32x4;
  using H = Helpers<Lanes>;
  const auto c = Curves<Lanes>::Load(ctx->inputCurve, ctx->blackLevel, ctx->levelFloor);
  const FrameProcessingConstants& record = *ctx->constants;
  const auto x0 = static_cast<std::int64_t>(static_cast<std::int32_t>(
      static_cast<std::uint32_t>(blockPos) + static_cast<std::uint32_t>(record.rectX)));
  const auto y0 = static_cast<std::int64_t>(static_cast<std::int32_t>(
      static_cast<std::uint32_t>(blockPos >> 32) + static_cast<std::uint32_t>(record.rectY)));
  const std::int64_t xd = static_cast<std::int32_t>(posDiff);
  const std::int64_t yd = static_cast<std::int32_t>(posDiff >> 32);
  const std::uint16_t* plane0 = *ctx->plane0;
  const auto stride0 = static_cast<std::int64_t>(*ctx->plane0Stride);
  const auto strideDiff = static_cast<std::int64_t>(*ctx->diffStride);

  // Row r: lane j holds columns X0 + 2j (e0), + 1 (o0), + 2 (e2), + 3 (o2).
  F e0[4], o0[4], e2[4], o2[4];
  for (int r = 0; r < 4; ++r) {
    const std::uint16_t* row = plane0 + ((y0 + r) * stride0 + x0);
    H::LoadSplitU16(row, e0[r], o0[r]);
    H::LoadSplitU16(row + 2, e2[r], o2[r]);
    e0[r] = c.Input(e0[r]);
    o0[r] = c.Input(o0[r]);
    e2[r] = c.Input(e2[r]);
    o2[r] = c.Input(o2[r]);
  }
  // Cells, samples in quad order: (lower, left), (lower, right), (upper,
  // right), (upper, left).
  alignas(16) float own[16], right[16], below[16], belowRight[16];
  auto cell = [](float* out, F lowerLeft, F lowerRight, F upperRight, F upperLeft) {
    Store(out, lowerLeft);
    Store(out + 4, lowerRight);
    Store(out + 8, upperRight);
    Store(out + 12, upperLeft);
  };
  cell(own, e0[1], o0[1], o0[0], e0[0]);
  cell(right, e2[1], o2[1], o2[0], e2[0]);
  cell(below, e0[3], o0[3], o0[2], e0[2]);
  cell(belowRight, e2[3], o2[3], o2[2], e2[2]);

  // Curved difference values of the four cells in quad order: below,
  // below-right, right, own.
  auto differences = [&](float* out, const std::int16_t* plane) {
    F at[2], next[2];
    for (int m = 0; m < 2; ++m) H::LoadPairI16(plane + ((yd + m) * strideDiff + xd), at[m], next[m]);
    Store(out, c.Difference(at[1]));
    Store(out + 4, c.Difference(next[1]));
    Store(out + 8, c.Difference(next[0]));
    Store(out + 12, c.Difference(at[0]));
  };
  alignas(16) float valuesA[16], valuesB[16], resultA[16], resultB[16];
  differences(valuesA, *ctx->planeA);
  differences(valuesB, *ctx->planeB);
  const Float4 floor = *ctx->levelFloor, black = *ctx->blackLevel;
  QuadRatioTransform::Apply<Lanes>(resultA, valuesA, own, right, below, belowRight, &floor, &black, ctx->quadParamsA);
  QuadRatioTransform::Apply<Lanes>(resultB, valuesB, own, right, below, belowRight, &floor, &black, ctx->quadParamsB);

  // Site k of every corner: the sample of cell k nearest the corner.
  const F site[4] = {o0[2], e2[2], e2[1], o0[1]};
  for (int k = 0; k < kGroups; ++k) {
    Store(block[k].c[0].v, site[k]);
    Store(block[k].c[1].v, F::Load(resultA + 4 * k));
    Store(block[k].c[2].v, F::Load(resultB + 4 * k));
  }
}

}  // namespace table_b

template <class Lanes, int kKey, int kColumn>
void OutputStageB(const OutputStageBContext* ctx, std::uint8_t* rowOut0, std::uint8_t* rowOut1,
                  std::uint64_t blockPos, std::uint64_t posFull, std::uint64_t posDiff) {
  using F = typename Lanes::F32x4;
  namespace flags = output_stage_b_flags;
  constexpr std::uint32_t kFlags = static_cast<std::uint32_t>(kKey);
  static_assert((kFlags & flags::kFlip) == 0 && kFlags < 128 && kColumn >= 0 && kColumn < 9);
  constexpr bool kLutPath = (kFlags & (flags::kSaturation | flags::kLut3D)) != 0;

  Rgb4 block[table_b::kGroups];
  if constexpr ((kFlags & flags::kScaled) != 0) {
    table_b::LoadScaledBlock<Lanes>(block, ctx, blockPos, posDiff);
  } else {
    const Float4 black = *ctx->blackLevel, floor = *ctx->levelFloor;
    LoadThreePlaneBlock<Lanes>(block[0].c[0].v, posFull, posDiff, *ctx->plane0, *ctx->planeA, *ctx->planeB,
                               *ctx->plane0Stride, *ctx->diffStride, ctx->inputCurve, &black, &floor);
  }

  Rgb4 rgb[table_b::kGroups];
  const Float4 pivot = *ctx->outputBlackLevel;
  for (int g = 0; g < table_b::kGroups; g += 2)
    PixelStageB8<Lanes, kFlags & pixel_stage_b::kOptionMask>(&rgb[g], &block[g], ctx->chromaBlend, ctx->satComp,
                                                              ctx->whiteBalance, ctx->highlightRecovery, &pivot,
                                                              ctx->matrix, ctx->satCompMatrix);

  const Float4 scale = *ctx->outputScale;
  if constexpr (kLutPath) {
    constexpr bool kSaturation = (kFlags & flags::kSaturation) != 0, kLut3D = (kFlags & flags::kLut3D) != 0;
    const Float4 k = kSaturation ? *ctx->saturationK : Float4{};
    const Float4 maxIndex = kLut3D ? *ctx->lut3dMaxIndex : Float4{};
    const float* lattice = kLut3D ? *ctx->lut3d : nullptr;
    const std::uint32_t n = kLut3D ? *ctx->lut3dSize : 0;
    for (int g = 0; g < table_b::kGroups; g += 2)
      LutStages8<Lanes, !IsEightBitColumn(kColumn), kSaturation, kLut3D>(&rgb[g], &scale, *ctx->outputTableF32, &k,
                                                                       lattice, n, &maxIndex);
  }

  // Rows: row 0 from groups 3 (even pixels) and 2 (odd), row 1 from 0 and 1.
  const std::uint32_t planeStride = *ctx->planeStride;
  auto writeRow = [&](std::uint8_t* out, const Rgb4& even, const Rgb4& odd) {
    Rgb4 low, high;
    for (int c = 0; c < 3; ++c) {
      const F e = F::Load(even.c[c].v), o = F::Load(odd.c[c].v);
      Store(low.c[c].v, InterleaveLow(e, o));
      Store(high.c[c].v, InterleaveHigh(e, o));
    }
    if constexpr (kLutPath) {
      WriteNormalized8<Lanes, kColumn>(out, planeStride, &low, &high);
    } else {
      WritePixels8<Lanes, kColumn>(out, planeStride, &scale, DirectOutputTable<Lanes, kColumn>(*ctx), &low, &high);
    }
  };
  writeRow(rowOut0, rgb[3], rgb[2]);
  writeRow(rowOut1, rgb[0], rgb[1]);
}

}  // namespace kestrix
