#pragma once
// The tile kernels of coding modes 1-3: the partitioned reader of
// isa/partitioned_reader.h with one store step per table. Table C transforms
// each block into the planes at the scale (and deblocks where the scale keeps
// side information), table D keeps coefficient records. Included by the
// per-instruction-set files only.
//
// Per macroblock: noise fill of the four blocks, then Y0, Y1 (one predictor
// chain), A and B decoded and stored in that order, then the side-information
// field. The tile fails when plane B's predictor holds the overrun marker
// after block B: that macroblock's field is not read, and the kernels clear
// the tile from that macroblock on.
#include <cstddef>
#include <cstdint>

#include "isa/build_namespace.h"
#include "isa/deblock_tile_impl.h"
#include "isa/failed_tile_clear.h"
#include "isa/inverse_transforms.h"
#include "isa/kernel_selection.h"
#include "isa/noise_fill.h"
#include "isa/noise_generator.h"
#include "isa/partitioned_reader.h"
#include "isa/tile_decode_common.h"
#include "isa/tile_decoders_impl.h"
#include "isa/transform_factors.h"
#include "isa/transform_steps.h"
#include "isa/twelve_point_transforms.h"
#include "movie/frame_header.h"

namespace kestrix {
namespace partitioned_detail {
inline namespace KX_BUILD_NAMESPACE {

// The constants of one (coding mode, scale).
template <int kMode, int kScale>
struct Shape {
  static constexpr PartitionedScaleParams kParams = PartitionedParams(kMode, kScale);
  static constexpr int kPlane0Values = kParams.plane0.positions;  // a block holds its N positions
  static constexpr int kDiffValues = kParams.diff.positions;
  static constexpr bool kFullMode3 = kMode == 3 && kScale == 0;  // blocks read, never reconstructed
  // Where the job keeps side information: the decoders store it and table C deblocks.
  static constexpr bool kKeepsSide = kScale == 0 || (kScale == 1 && kMode >= 2);
  static constexpr DeblockGroup kGroup =
      kScale != 0 || kMode == 1 ? DeblockGroup::A : kMode == 2 ? DeblockGroup::B : DeblockGroup::C;
  static constexpr ScaledBlockEntry kFoot = ScaledBlockTable[kScale + 4 * kMode];
  static_assert(kParams.plane0.positions == (kFullMode3 ? 72 : kFoot.lumaRows * kFoot.lumaWidth / 2));
};

struct Blocks {
  int16_t* y0;
  int16_t* y1;
  int16_t* a;
  int16_t* b;
};

// Noise (or zeros, or nothing) into the four blocks before any bit of the
// macroblock is read.
template <class L, int kMode, int kScale>
KX_KERNEL_INLINE void FillBlocks(const Blocks& blocks, uint64_t state[2], const int16_t* amplitudes) {
  using S = Shape<kMode, kScale>;
  using N = NoiseFill<L>;
  if constexpr (S::kFullMode3) {
    return;
  } else if constexpr (S::kPlane0Values == 1) {
    blocks.y0[0] = blocks.y1[0] = blocks.a[0] = blocks.b[0] = 0;
  } else if constexpr (S::kPlane0Values == 4) {
    N::SmallMacroblock(blocks.y0, blocks.y1, blocks.a, blocks.b, state, amplitudes);
  } else if constexpr (S::kPlane0Values == 16) {
    N::Plane0Block4x4(blocks.y0, state, amplitudes);
    N::Plane0Block4x4(blocks.y1, state, amplitudes);
    N::DiffBlocks4x2(blocks.a, blocks.b, state, amplitudes);
  } else if constexpr (S::kPlane0Values == 64) {
    N::Plane0Block8x8(blocks.y0, state, amplitudes);
    N::Plane0Block8x8(blocks.y1, state, amplitudes);
    N::DiffBlocks8x4(blocks.a, blocks.b, state, amplitudes);
  } else {
    static_assert(S::kPlane0Values == 144);
    N::Plane0Block12x12(blocks.y0, state, amplitudes);
    N::Plane0Block12x12(blocks.y1, state, amplitudes);
    N::DiffBlocks12x6(blocks.a, blocks.b, state, amplitudes);
  }
}

enum class Block { Y0, Y1, A, B };

// Decodes a tile; on failure `failedMacroblock` gets the raster index of the
// macroblock that overran. Sink:
//   Blocks Arrays(unsigned row, unsigned column)  the macroblock's four blocks
//   void Store(Block, const Blocks&)              after each block
template <class L, int kMode, int kScale, class Sink>
KX_KERNEL_INLINE bool DecodePartitionedTile(TileContext& tile, const DecodeJobState& job,
                                            const uint8_t* frameBitstream, Sink& sink, uint32_t& failedMacroblock) {
  using S = Shape<kMode, kScale>;
  constexpr PartitionedBlockParams p0 = S::kParams.plane0;
  constexpr PartitionedBlockParams pd = S::kParams.diff;
  BlockCursor cursor;
  BlockCursor::Init(&cursor, frameBitstream, tile.substreamOffset, tile.substreamSize, ReadableBytes(tile));
  NoiseGeneratorStep(tile.noiseState);
  const uint32_t* luma = LumaFactors(job);
  const uint32_t* chroma = ChromaFactors(job);
  const int16_t* amplitudes = NoiseAmplitudeRows(job);
  const unsigned sideBits = tile.deblockBits;
  const unsigned sideBytes = tile.deblockBytes;
  uint8_t* sideRow = S::kKeepsSide && sideBytes != 0 ? tile.deblockData : nullptr;
  const size_t sidePitch = size_t{tile.blocksAcross} * sideBytes;
  int32_t lumaPredictor = 0, aPredictor = 0, bPredictor = 0;
  for (unsigned row = 0; row < tile.tileBlocksDown; ++row) {
    for (unsigned column = 0; column < tile.tileBlocksAcross; ++column) {
      const Blocks blocks = sink.Arrays(row, column);
      FillBlocks<L, kMode, kScale>(blocks, tile.noiseState, amplitudes);
      DecodePartitionedBlock(cursor, lumaPredictor, p0.positions, p0.scan, p0.map, p0.limit, luma, blocks.y0,
                             p0.mapEntries);
      sink.Store(Block::Y0, blocks);
      DecodePartitionedBlock(cursor, lumaPredictor, p0.positions, p0.scan, p0.map, p0.limit, luma, blocks.y1,
                             p0.mapEntries);
      sink.Store(Block::Y1, blocks);
      DecodePartitionedBlock(cursor, aPredictor, pd.positions, pd.scan, pd.map, pd.limit, chroma, blocks.a,
                             pd.mapEntries);
      sink.Store(Block::A, blocks);
      DecodePartitionedBlock(cursor, bPredictor, pd.positions, pd.scan, pd.map, pd.limit, chroma, blocks.b,
                             pd.mapEntries);
      sink.Store(Block::B, blocks);
      if (bPredictor == OverrunMarker) {
        failedMacroblock = row * tile.tileBlocksAcross + column;
        return false;
      }
      ReadSideInfoField(cursor, sideBits, sideBytes, sideRow ? sideRow + size_t{column} * sideBytes : nullptr);
    }
    if (sideRow) sideRow += sidePitch;
  }
  return true;
}

// One output sample of a single-coefficient block: w0 x (h0 x c).
template <class L>
KX_KERNEL_INLINE uint16_t SingleSample(int16_t c, float h0, float w0) {
  using F = typename L::F32x4;
  const F value = F::Splat(w0) * (F::Splat(h0) * F::Splat(static_cast<float>(c)));
  int16_t lanes[8];
  Store(lanes, transform_steps::ToSample12<L>(value, value));
  return static_cast<uint16_t>(lanes[0]);
}
template <class L>
KX_KERNEL_INLINE int16_t SingleDifference(int16_t c, float h0, float w0) {
  using F = typename L::F32x4;
  const F value = F::Splat(w0) * (F::Splat(h0) * F::Splat(static_cast<float>(c)));
  int16_t lanes[8];
  Store(lanes, transform_steps::ToDifference12<L>(value, value));
  return lanes[0];
}

// Table C: each block is transformed into its plane as soon as it is decoded.
template <class L, int kMode, int kScale>
struct SampleSink {
  using S = Shape<kMode, kScale>;
  static constexpr int kW0 = S::kFoot.lumaWidth, kH0 = S::kFoot.lumaRows;
  static constexpr int kW1 = S::kFoot.chromaColumns, kH1 = S::kFoot.chromaRows;
  uint16_t* plane0;
  int16_t* planeA;
  int16_t* planeB;
  size_t stride0;
  size_t strideC;
  int codingMode;  // the frame's, choosing the factor rows
  uint16_t* at0 = nullptr;
  int16_t* atA = nullptr;
  int16_t* atB = nullptr;
  alignas(16) int16_t y0[S::kPlane0Values];
  alignas(16) int16_t y1[S::kPlane0Values];
  alignas(16) int16_t a[S::kDiffValues];
  alignas(16) int16_t b[S::kDiffValues];

  Blocks Arrays(unsigned row, unsigned column) {
    at0 = plane0 + size_t{row} * kH0 * stride0 + size_t{column} * kW0;
    atA = planeA + size_t{row} * kH1 * strideC + size_t{column} * kW1;
    atB = planeB + size_t{row} * kH1 * strideC + size_t{column} * kW1;
    return {y0, y1, a, b};
  }

  void Store(Block block, const Blocks&) {
    if constexpr (S::kFullMode3) {
      return;
    } else {
      const int32_t pitch0 = static_cast<int32_t>(2 * stride0);
      const int32_t pitchC = static_cast<int32_t>(2 * strideC);
      if (block == Block::Y0 || block == Block::Y1) {
        const float* h = TransformFactors::Plane0Horizontal[codingMode][kScale];
        const float* v = TransformFactors::Plane0Vertical[codingMode][kScale];
        const int16_t* c = block == Block::Y0 ? y0 : y1;
        uint16_t* d = at0 + (block == Block::Y0 ? 0 : kW0 / 2);
        if constexpr (S::kPlane0Values == 144) TwelvePointTransforms<L>::ScaledInverseTransform12x12(d, pitch0, c, h, v);
        if constexpr (S::kPlane0Values == 64) InverseTransforms<L>::ScaledInverseTransform8x8(d, pitch0, c, h, v);
        if constexpr (S::kPlane0Values == 16) InverseTransforms<L>::ScaledInverseTransform4x4(d, pitch0, c, h, v);
        if constexpr (S::kPlane0Values == 4) InverseTransforms<L>::ScaledInverseTransform2x2(d, pitch0, c, h, v);
        if constexpr (S::kPlane0Values == 1) d[0] = SingleSample<L>(c[0], h[0], v[0]);
      } else {
        const float* h = TransformFactors::DifferenceHorizontal[codingMode][kScale];
        const float* v = TransformFactors::DifferenceVertical[codingMode][kScale];
        const int16_t* c = block == Block::A ? a : b;
        int16_t* d = block == Block::A ? atA : atB;
        if constexpr (S::kDiffValues == 72) TwelvePointTransforms<L>::ScaledInverseTransform12x6(d, pitchC, c, h, v);
        if constexpr (S::kDiffValues == 32) InverseTransforms<L>::ScaledInverseTransform8x4(d, pitchC, c, h, v);
        if constexpr (S::kDiffValues == 8) InverseTransforms<L>::ScaledInverseTransform4x2(d, pitchC, c, h, v);
        if constexpr (S::kDiffValues == 2) InverseTransforms<L>::ScaledInverseTransform2x1(d, pitchC, c, h, v);
        if constexpr (S::kDiffValues == 1) d[0] = SingleDifference<L>(c[0], h[0], v[0]);
      }
    }
  }
};

// Table D: the blocks are the record's, in place.
template <int kMode, int kScale>
struct RecordSink {
  using S = Shape<kMode, kScale>;
  static constexpr size_t kRecord = kCoefficientRecordValues[kMode][kScale];
  static_assert(kRecord == 2 * S::kPlane0Values + 2 * S::kDiffValues);
  int16_t* records;
  size_t recordsPerRow;
  Blocks Arrays(unsigned row, unsigned column) {
    int16_t* r = records + (row * recordsPerRow + column) * kRecord;
    return {r, r + S::kPlane0Values, r + 2 * S::kPlane0Values, r + 2 * S::kPlane0Values + S::kDiffValues};
  }
  void Store(Block, const Blocks&) {}
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace partitioned_detail

template <class L, int kMode>
struct TileKernels {
  static_assert(kMode >= 1 && kMode <= 3);

  template <int kScale, int kDeblock>
  static bool Samples(TileContext& tile, const DecodeJobState& job, const uint8_t* frameBitstream) {
    using namespace partitioned_detail;
    using S = Shape<kMode, kScale>;
    static_assert(S::kKeepsSide || kDeblock == 0, "scales without deblocking have one kernel for every d");
    SampleSink<L, kMode, kScale> sink{tile.plane0, tile.planeA,
                                      tile.planeB, tile.plane0Stride,
                                      tile.diffStride, tile.header->codingMode & 3};
    uint32_t failed = 0;
    if (!DecodePartitionedTile<L, kMode, kScale>(tile, job, frameBitstream, sink, failed)) {
      ClearSamplesFrom(tile, failed, S::kFoot.lumaWidth, S::kFoot.lumaRows, S::kFoot.chromaColumns,
                       S::kFoot.chromaRows, S::kKeepsSide);
      return false;
    }
    if constexpr (S::kKeepsSide) DeblockTile<L, S::kGroup, kDeblock>(&tile);
    return true;
  }

  template <int kScale>
  static bool Coefficients(TileContext& tile, const DecodeJobState& job, const uint8_t* frameBitstream) {
    using namespace partitioned_detail;
    using S = Shape<kMode, kScale>;
    RecordSink<kMode, kScale> sink{reinterpret_cast<int16_t*>(tile.plane0), tile.blocksAcross};
    uint32_t failed = 0;
    if (DecodePartitionedTile<L, kMode, kScale>(tile, job, frameBitstream, sink, failed)) return true;
    ClearRecordsFrom(tile, failed, 2 * RecordSink<kMode, kScale>::kRecord, S::kKeepsSide);
    return false;
  }
};

}  // namespace kestrix
