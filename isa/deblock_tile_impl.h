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

  for (unsigned k = 1; k < down; ++k) {
    uint16_t* rowA = plane + (size_t{k} * kH - 2) * stride;
    uint16_t* rowB = rowA + stride;
    uint16_t* rowE = rowB + stride;
    uint16_t* rowF = rowE + stride;
    for (unsigned m = 0; m < across; ++m) {
      const EdgeCodes codes = codesAt(k, m);
      alignas(16) int16_t n[kMacroblockWidth];
      alignas(16) int16_t c[kMacroblockWidth];
      for (int x = 0; x < kMacroblockWidth; ++x) {
        const Weights w = table[codes.top[x / (kWb / 2)]];
        n[x] = static_cast<int16_t>(w.neighbour);
        c[x] = static_cast<int16_t>(w.centre);
      }
      const size_t x0 = size_t{m} * kMacroblockWidth;
      KX_UNROLL for (int j = 0; j < kVectors; ++j) {
        const size_t x = x0 + 8 * j;
        auto load = [&](const uint16_t* row) { return I16::Load(reinterpret_cast<const int16_t*>(row + x)); };
        const I16 a = load(rowA), b = load(rowB), e = load(rowE), f = load(rowF);
        const I16 vn = I16::Load(n + 8 * j), vc = I16::Load(c + 8 * j);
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
