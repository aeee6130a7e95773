#pragma once
// The coding-mode-0 tile kernels: the decode of isa/coefficient_decode.h with
// one store step per table. Table C transforms each block into the planes at
// the scale (and deblocks the tile at full scale), table D keeps coefficient
// records, table E coefficient planes. Included by the per-instruction-set
// files only.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "isa/build_namespace.h"
#include "isa/coefficient_decode.h"
#include "isa/coefficient_records_impl.h"
#include "isa/deblock_tile_impl.h"
#include "isa/delayed_block_transforms.h"
#include "isa/failed_tile_clear.h"
#include "isa/inverse_transforms_impl.h"
#include "isa/noise_fill.h"
#include "isa/tile_decode_common.h"
#include "isa/tile_decoders_impl.h"

namespace kestrix {
namespace mode0_detail {
inline namespace KX_BUILD_NAMESPACE {

// The decode input of a tile; side information is kept only when `keepSide`.
inline Mode0TileInput TileInputOf(const TileContext& tile, const uint8_t* frameBitstream, bool keepSide) {
  Mode0TileInput input;
  input.frame = frameBitstream;
  input.frameSize = tile.header->bitstreamSize;
  input.bufferSize = ReadableBytes(tile);
  input.extentOffset = tile.substreamOffset[0];
  input.extentSize = tile.substreamSize[0];
  input.blocksPerRow = tile.tileBlocksAcross;
  input.blockRows = tile.tileBlocksDown;
  input.sideInfoBits = tile.deblockBits;
  const bool store = keepSide && tile.deblockData != nullptr && tile.deblockBytes != 0;
  input.sideInfo = store ? tile.deblockData : nullptr;
  input.sideInfoRowPitch = store ? uint32_t{tile.blocksAcross} * tile.deblockBytes : 0;
  return input;
}

inline Mode0Dequant DequantOf(const DecodeJobState& job) { return {LumaFactors(job), ChromaFactors(job)}; }

// Output footprint of one macroblock at a scale (plane 0 / planes A and B).
struct Mode0Footprint {
  int width0, rows0, widthC, rowsC;
};
constexpr Mode0Footprint FootprintOf(int scale) {
  constexpr Mode0Footprint table[4] = {{16, 8, 8, 4}, {8, 4, 8, 4}, {4, 2, 4, 2}, {2, 1, 2, 1}};
  return table[scale];
}

// An eighth-scale luma sample from the block's first coefficient.
inline uint16_t EighthLumaSample(int16_t first) {
  const float value = std::min(4095.0f, std::max(0.0f, static_cast<float>(first) * 0.125f + 2048.5f));
  return static_cast<uint16_t>(value);
}

// Table C: each block is transformed into the planes a little after its
// decode, in the order of DelayedBlockTransforms.
template <class L, int kScale>
struct SampleSink {
  static constexpr Mode0Footprint kFoot = FootprintOf(kScale);
  struct Slot {
    alignas(32) int16_t y0[64];
    alignas(32) int16_t y1[64];
    alignas(32) int16_t a[32];
    alignas(32) int16_t b[32];
    uint16_t* at0;
    int16_t* atA;
    int16_t* atB;
  };
  uint16_t* plane0;
  int16_t* planeA;
  int16_t* planeB;
  size_t stride0;
  size_t strideC;
  DelayedBlockTransforms<Slot> delayed;

  Mode0Arrays Arrays(unsigned row, unsigned column) {
    Slot& slot = delayed.Next();
    slot.at0 = plane0 + size_t{row} * kFoot.rows0 * stride0 + size_t{column} * kFoot.width0;
    slot.atA = planeA + size_t{row} * kFoot.rowsC * strideC + size_t{column} * kFoot.widthC;
    slot.atB = planeB + size_t{row} * kFoot.rowsC * strideC + size_t{column} * kFoot.widthC;
    return {slot.y0, slot.y1, slot.a, slot.b};
  }
  void Store(Mode0Block block, const Mode0Arrays&) { delayed.After(static_cast<int>(block), *this); }
  void Finish() { delayed.Flush(*this); }

  void TransformLuma(const Slot& slot, int k) const {
    TransformLuma(k == 0 ? slot.y0 : slot.y1, slot.at0 + k * (kFoot.width0 / 2));
  }
  void TransformDifferences(const Slot& slot) const {
    TransformDifference(slot.a, slot.atA);
    TransformDifference(slot.b, slot.atB);
  }

  // The reduced-scale transforms are inlined: they are small and run once per
  // block, so a call and its reloaded constants would cost as much as they do.
  void TransformLuma(const int16_t* coefficients, uint16_t* destination) const {
    namespace inlined = inverse_transform_detail;
    const int32_t pitch0 = static_cast<int32_t>(2 * stride0);
    if constexpr (kScale == 0) InverseTransforms<L>::InverseTransform8x8(destination, pitch0, coefficients);
    if constexpr (kScale == 1) inlined::InverseTransform8x8To4x4<L>(destination, pitch0, coefficients);
    if constexpr (kScale == 2) inlined::InverseTransform8x8To2x2<L>(destination, pitch0, coefficients);
    if constexpr (kScale == 3) destination[0] = EighthLumaSample(coefficients[0]);
  }
  void TransformDifference(const int16_t* coefficients, int16_t* destination) const {
    namespace inlined = inverse_transform_detail;
    const int32_t pitchC = static_cast<int32_t>(2 * strideC);
    if constexpr (kScale <= 1) InverseTransforms<L>::InverseTransform8x4(destination, pitchC, coefficients);
    if constexpr (kScale == 2) inlined::InverseTransform8x4To4x2<L>(destination, pitchC, coefficients);
    if constexpr (kScale == 3) inlined::InverseTransform8x4To2x1<L>(destination, pitchC, coefficients);
  }
};

// Table E: 128 plane-0 values per macroblock (a macroblock row is 8 x frame
// width values), 32 per difference block (a row 4 x difference-plane width).
struct PlanarSink {
  int16_t* plane0;
  int16_t* planeA;
  int16_t* planeB;
  size_t rowPitch0;
  size_t rowPitchC;
  Mode0Arrays Arrays(unsigned row, unsigned column) {
    int16_t* luma = plane0 + row * rowPitch0 + size_t{column} * 128;
    const size_t diff = row * rowPitchC + size_t{column} * 32;
    return {luma, luma + 64, planeA + diff, planeB + diff};
  }
  void Store(Mode0Block, const Mode0Arrays&) {}
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace mode0_detail

template <class L>
struct TileKernels<L, 0> {
  template <int kScale, int kDeblock>
  static bool Samples(TileContext& tile, const DecodeJobState& job, const uint8_t* frameBitstream) {
    using namespace mode0_detail;
    static_assert(kScale == 0 || kDeblock == 0, "reduced scales have one kernel for every d");
    SampleSink<L, kScale> sink{tile.plane0, tile.planeA, tile.planeB, tile.plane0Stride, tile.diffStride};
    const Mode0TileInput input = TileInputOf(tile, frameBitstream, kScale == 0);
    uint32_t failed = 0;
    const bool fits = DecodeMode0Tile<kScale == 3, NoiseFill<L>>(input, DequantOf(job), tile.noiseState,
                                                                  NoiseAmplitudeRows(job), sink, &failed);
    sink.Finish();
    if (!fits) {
      constexpr Mode0Footprint f = FootprintOf(kScale);
      ClearSamplesFrom(tile, failed, f.width0, f.rows0, f.widthC, f.rowsC, input.sideInfo != nullptr);
      return false;
    }
    if constexpr (kScale == 0) DeblockTile<L, DeblockGroup::A, kDeblock>(&tile);
    return true;
  }

  template <int kScale>
  static bool Coefficients(TileContext& tile, const DecodeJobState& job, const uint8_t* frameBitstream) {
    using namespace mode0_detail;
    const Mode0TileInput input = TileInputOf(tile, frameBitstream, kScale == 0);
    uint32_t failed = 0;
    if (DecodeMode0TileRecordsFor<L>(input, DequantOf(job), tile.noiseState, NoiseAmplitudeRows(job),
                                     reinterpret_cast<int16_t*>(tile.plane0), tile.blocksAcross, kScale == 3,
                                     &failed)) {
      return true;
    }
    constexpr size_t kRecordBytes = 2 * size_t{kScale == 3 ? kMode0EighthRecordValues : kMode0RecordValues};
    ClearRecordsFrom(tile, failed, kRecordBytes, input.sideInfo != nullptr);
    return false;
  }

  template <int kScale>
  static bool Planar(TileContext& tile, const DecodeJobState& job, const uint8_t* frameBitstream) {
    using namespace mode0_detail;
    PlanarSink sink{reinterpret_cast<int16_t*>(tile.plane0), tile.planeA, tile.planeB, size_t{8} * tile.frameWidth,
                    size_t{4} * tile.diffPlaneWidth};
    const Mode0TileInput input = TileInputOf(tile, frameBitstream, kScale == 0);
    uint32_t failed = 0;
    if (DecodeMode0Tile<kScale == 3, NoiseFill<L>>(input, DequantOf(job), tile.noiseState, NoiseAmplitudeRows(job),
                                                    sink, &failed)) {
      return true;
    }
    ClearMacroblocksFrom(tile, failed,
                         {{tile.plane0, 2 * 128, 1, 2 * sink.rowPitch0},
                          {tile.planeA, 2 * 32, 1, 2 * sink.rowPitchC},
                          {tile.planeB, 2 * 32, 1, 2 * sink.rowPitchC},
                          SideInfoExtent(tile, input.sideInfo != nullptr)});
    return false;
  }
};

}  // namespace kestrix
