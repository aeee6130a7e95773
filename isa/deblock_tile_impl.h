#pragma once
// Bodies of DeblockTile<Lanes, group, d>; included by the per-instruction-set
// files only.
//
// Horizontal edges (between macroblock rows) run eight columns per vector in
// unsigned 16-bit arithmetic that wraps, with the weights of each column laid
// out per macroblock first; vertical edges (inside macroblock rows, not in the
// tile's first and last rows nor after its last macroblock) run sample by
// sample in 32-bit signed arithmetic, dividing toward zero.
#include <cstddef>
#include <cstdint>

#include "isa/build_namespace.h"
#include "isa/tile_decoders_impl.h"

namespace kestrix {
namespace deblock_detail {
inline namespace KX_BUILD_NAMESPACE {

struct GroupGeometry {
  int blockWidth;  // Wb: a macroblock is two blocks side by side
  int height;      // H
};
constexpr GroupGeometry GeometryOf(DeblockGroup group) {
  return group == DeblockGroup::A ? GroupGeometry{8, 8} : group == DeblockGroup::B ? GroupGeometry{12, 12}
                                                                                   : GroupGeometry{12, 6};
}

struct Weights {
  uint16_t neighbour;
  uint16_t centre;
};
inline constexpr Weights kFixedWeights = {4, 8};

// The 2-bit codes of one macroblock's side information. The two-byte field
// is stored least significant byte first, as the decoders read it.
struct EdgeCodes {
  int top[4];            // horizontal edge above: the quarters of 2Wb columns (d = 1: halves repeated)
  int middle[2];         // vertical edge at Wb: upper and lower half of the rows
  int right[2];          // vertical edge at 2Wb
};
template <int kDeblock>
EdgeCodes CodesOf(const uint8_t* field) {
  if constexpr (kDeblock == 1) {
    const unsigned b = field[0];
    const int left = (b >> 6) & 3, rightHalf = (b >> 2) & 3, middle = (b >> 4) & 3, right = b & 3;
    return {{left, left, rightHalf, rightHalf}, {middle, middle}, {right, right}};
  } else {
    const unsigned v = field[0] + 256u * field[1];
    return {{static_cast<int>((v >> 14) & 3), static_cast<int>((v >> 12) & 3), static_cast<int>((v >> 6) & 3),
             static_cast<int>((v >> 4) & 3)},
            {static_cast<int>((v >> 10) & 3), static_cast<int>((v >> 8) & 3)},
            {static_cast<int>((v >> 2) & 3), static_cast<int>(v & 3)}};
  }
}

// b' from a, b, e (the edge between b and e): (n (a + e) + c b) / 16, signed.
inline uint16_t VerticalEdgeSample(int32_t a, int32_t b, int32_t e, Weights w) {
  const int32_t sum = static_cast<int32_t>(w.neighbour) * (a + e) + static_cast<int32_t>(w.centre) * b;
  return static_cast<uint16_t>(sum / 16);
}

inline void FilterVerticalEdge(uint16_t* row, int x, Weights w) {
  const int32_t a = static_cast<int16_t>(row[x - 2]);
  const int32_t b = static_cast<int16_t>(row[x - 1]);
  const int32_t e = static_cast<int16_t>(row[x]);
  const int32_t f = static_cast<int16_t>(row[x + 1]);
  row[x - 1] = VerticalEdgeSample(a, b, e, w);
  row[x] = VerticalEdgeSample(f, e, b, w);
}

// Columns x - 2 .. x + 1 of four rows from `row` on, as 32-bit lanes (one
// row per lane): a, b | e, f with the edge between b and e.
template <class L>
struct EdgeColumns {
  typename L::I32x4 a, b, e, f;
};
template <class L>
KX_KERNEL_INLINE EdgeColumns<L> LoadEdgeColumns(const uint16_t* row, size_t stride, int x) {
  using I16 = typename L::I16x8;
  using I32 = typename L::I32x4;
  auto load = [&](int r) { return I16::Load(reinterpret_cast<const int16_t*>(row + r * stride + x - 2)); };
  const I16 rows01 = InterleaveLow(load(0), load(1)), rows23 = InterleaveLow(load(2), load(3));
  const I16 ab = BitCast<I16>(InterleaveLow(BitCast<I32>(rows01), BitCast<I32>(rows23)));
  const I16 ef = BitCast<I16>(InterleaveHigh(BitCast<I32>(rows01), BitCast<I32>(rows23)));
  return {ExtendLowToInt32(ab), ExtendHighToInt32(ab), ExtendLowToInt32(ef), ExtendHighToInt32(ef)};
}

// VerticalEdgeSample lane by lane: the quotient rounded toward zero, its low
// 16 bits sign-extended.
template <class V>
KX_KERNEL_INLINE V VerticalEdgeSamples(V a, V b, V e, V n, V c) {
  const V sum = MultiplyLow(n, a + e) + MultiplyLow(c, b);
  const V quotient = ShiftRightArithmetic<4>(sum + ShiftRightLogical<28>(ShiftRightArithmetic<31>(sum)));
  return ShiftRightArithmetic<16>(ShiftLeft<16>(quotient));
}

// Writes b' and e' of four rows (lanes of `b`, `e`) at columns x - 1 and x.
template <class L>
KX_KERNEL_INLINE void StoreEdgePairs(uint16_t* row, size_t stride, int x, typename L::I32x4 b, typename L::I32x4 e) {
  using I16 = typename L::I16x8;
  const I16 be = PackSaturateInt16(b, e);  // exact: both are 16-bit values
  const I16 pairs = InterleaveLow(be, ShiftBytesRight<8>(be));
  auto at = [&](int r) { return reinterpret_cast<int16_t*>(row + r * stride + x - 1); };
  StoreLow2(at(0), pairs);
  StoreLow2(at(1), ShiftBytesRight<4>(pairs));
  StoreLow2(at(2), ShiftBytesRight<8>(pairs));
  StoreLow2(at(3), ShiftBytesRight<12>(pairs));
}

// The vertical edge at column x on eight rows from `row` on, the weights
// (n, c) of the upper four rows and of the lower four.
template <class L>
KX_KERNEL_INLINE void FilterVerticalEdge8Rows(uint16_t* row, size_t stride, int x, Weights upper, Weights lower) {
  using V = typename L::I32x8;
  using I32 = typename L::I32x4;
  const EdgeColumns<L> top = LoadEdgeColumns<L>(row, stride, x);
  const EdgeColumns<L> bottom = LoadEdgeColumns<L>(row + 4 * stride, stride, x);
  const V a = Combine(top.a, bottom.a), b = Combine(top.b, bottom.b);
  const V e = Combine(top.e, bottom.e), f = Combine(top.f, bottom.f);
  const V n = Combine(I32::Splat(upper.neighbour), I32::Splat(lower.neighbour));
  const V c = Combine(I32::Splat(upper.centre), I32::Splat(lower.centre));
  const V newB = VerticalEdgeSamples(a, b, e, n, c);
  const V newE = VerticalEdgeSamples(f, e, b, n, c);
  StoreEdgePairs<L>(row, stride, x, LowHalf(newB), LowHalf(newE));
  StoreEdgePairs<L>(row + 4 * stride, stride, x, HighHalf(newB), HighHalf(newE));
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace deblock_detail

template <class L, DeblockGroup kGroup, int kDeblock>
void DeblockTile(const TileContext* tile) {
  using namespace deblock_detail;
  using I16 = typename L::I16x8;
  constexpr GroupGeometry g = GeometryOf(kGroup);
  constexpr int kWb = g.blockWidth;
  constexpr int kH = g.height;
  constexpr int kMacroblockWidth = 2 * kWb;
  constexpr int kVectors = kMacroblockWidth / 8;
  static_assert(kMacroblockWidth % 8 == 0);

  const unsigned across = tile->tileBlocksAcross;
  const unsigned down = tile->tileBlocksDown;
  if (across == 0 || down < 2) return;
  const uint8_t* side = tile->deblockData;
  if (kDeblock > 0 && side == nullptr) return;  // the codes were not kept: nothing to choose weights by
  const size_t sidePitch = size_t{tile->blocksAcross} * kDeblock;
  const size_t stride = tile->plane0Stride;
  uint16_t* const plane = tile->plane0;

  Weights table[4] = {kFixedWeights, kFixedWeights, kFixedWeights, kFixedWeights};
  if constexpr (kDeblock > 0) {
    for (int k = 0; k < 4; ++k) table[k] = {tile->header->deblockWeights[k].neighbour, tile->header->deblockWeights[k].centre};
  }
  auto codesAt = [&](unsigned row, unsigned m) {
    if constexpr (kDeblock == 0) {
      return EdgeCodes{};
    } else {
      return CodesOf<kDeblock>(side + row * sidePitch + size_t{m} * kDeblock);
    }
  };

  // Group A: each vector of eight columns covers two quarters of the edge,
  // so its weights are one of sixteen lane patterns, laid out once per tile
  // (rather than per macroblock, where the vector loads would wait on the
  // narrow stores just made).
  constexpr bool kQuarterVectors = kWb == 8;
  alignas(16) int16_t quarterN[kQuarterVectors ? 16 : 1][8];
  alignas(16) int16_t quarterC[kQuarterVectors ? 16 : 1][8];
  if constexpr (kQuarterVectors) {
    for (int pair = 0; pair < 16; ++pair)
      for (int x = 0; x < 8; ++x) {
        const Weights w = table[x < 4 ? pair >> 2 : pair & 3];
        quarterN[pair][x] = static_cast<int16_t>(w.neighbour);
        quarterC[pair][x] = static_cast<int16_t>(w.centre);
      }
  }

  for (unsigned k = 1; k < down; ++k) {
    uint16_t* rowA = plane + (size_t{k} * kH - 2) * stride;
    uint16_t* rowB = rowA + stride;
    uint16_t* rowE = rowB + stride;
    uint16_t* rowF = rowE + stride;
    for (unsigned m = 0; m < across; ++m) {
      const EdgeCodes codes = codesAt(k, m);
      alignas(16) int16_t n[kQuarterVectors ? 1 : kMacroblockWidth];
      alignas(16) int16_t c[kQuarterVectors ? 1 : kMacroblockWidth];
      if constexpr (!kQuarterVectors) {
        for (int x = 0; x < kMacroblockWidth; ++x) {
          const Weights w = table[codes.top[x / (kWb / 2)]];
          n[x] = static_cast<int16_t>(w.neighbour);
          c[x] = static_cast<int16_t>(w.centre);
        }
      }
      const size_t x0 = size_t{m} * kMacroblockWidth;
      KX_UNROLL for (int j = 0; j < kVectors; ++j) {
        const size_t x = x0 + 8 * j;
        auto load = [&](const uint16_t* row) { return I16::Load(reinterpret_cast<const int16_t*>(row + x)); };
        const I16 a = load(rowA), b = load(rowB), e = load(rowE), f = load(rowF);
        I16 vn, vc;
        if constexpr (kQuarterVectors) {
          const int pair = 4 * codes.top[2 * j] + codes.top[2 * j + 1];
          vn = I16::Load(quarterN[pair]);
          vc = I16::Load(quarterC[pair]);
        } else {
          vn = I16::Load(n + 8 * j);
          vc = I16::Load(c + 8 * j);
        }
        const I16 newB = ShiftRightLogical<4>(MultiplyLow(vn, a + e) + MultiplyLow(vc, b));
        const I16 newE = ShiftRightLogical<4>(MultiplyLow(vn, b + f) + MultiplyLow(vc, e));
        Store(reinterpret_cast<int16_t*>(rowB + x), newB);
        Store(reinterpret_cast<int16_t*>(rowE + x), newE);
      }
    }
  }

  for (unsigned k = 1; k + 1 < down; ++k) {
    for (unsigned m = 0; m + 1 < across; ++m) {
      const EdgeCodes codes = codesAt(k, m);
      const int middleX = static_cast<int>(m) * kMacroblockWidth + kWb;
      const int rightX = static_cast<int>(m + 1) * kMacroblockWidth;
      if constexpr (kH == 8) {
        // Eight rows per vector; the edges touch disjoint samples, so their
        // order does not matter. Loads reach at most 5 samples past an
        // edge, inside the next macroblock.
        uint16_t* rows = plane + size_t{k} * kH * stride;
        FilterVerticalEdge8Rows<L>(rows, stride, middleX, table[codes.middle[0]], table[codes.middle[1]]);
        FilterVerticalEdge8Rows<L>(rows, stride, rightX, table[codes.right[0]], table[codes.right[1]]);
        continue;
      }
      for (int y = 0; y < kH; ++y) {
        uint16_t* row = plane + (size_t{k} * kH + y) * stride;
        const int half = y < kH / 2 ? 0 : 1;
        FilterVerticalEdge(row, middleX, table[codes.middle[half]]);
        FilterVerticalEdge(row, rightX, table[codes.right[half]]);
      }
    }
  }
}

}  // namespace kestrix
