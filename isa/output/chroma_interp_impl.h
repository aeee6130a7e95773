#pragma once
// Body of ChromaInterp<Lanes>; included only by the per-instruction-set
// files.
//
// Positions of the 16-pixel block travel as two groups of eight lanes: the
// even positions 0, 2, ..., 14 and the odd positions 1, 3, ..., 15. The gap-row
// stages hold one group per eight-lane vector. InterpolateRow works on pairs
// of groups in sixteen lanes. Where the lane set has 256-bit integer
// operations (AVX2, and the scalar reference), a pair is laid out so that
// every step stays within the 128-bit halves: lanes 0-3 hold positions 0-3
// of the first group, 4-7 those of the second, 8-11 and 12-15 positions 4-7
// of each (quad pairs). Lane sets that hold sixteen lanes as two 128-bit
// registers keep the first group in the low half and the second in the high
// half, where combining groups costs nothing.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "isa/output/chroma_interp.h"
#include "isa/output/output_inline.h"

namespace kestrix {
namespace chroma_detail {

// The building blocks take a lane view: a lane set L works on one group of
// eight positions (I16x8), Sixteen<L> on two groups side by side (I16x16,
// each half the group's own eight lanes), so two independent statistics or
// estimates cost one 256-bit operation where the lane set has them.
template <class L>
struct Sixteen {};
template <class L>
struct ChromaView {
  using I16 = typename L::I16x8;
  using I32 = typename L::I32x4;
};
template <class L>
struct ChromaView<Sixteen<L>> {
  using I16 = typename L::I16x16;
  using I32 = typename L::I32x8;
};
template <class L>
using I16 = typename ChromaView<L>::I16;

template <class L>
struct Statistic {
  I16<L> offset, span;
};
// Offset |median(a, g, b) - a| and span |b - a|, 16-bit wrapping.
template <class L>
KX_OUTPUT_INLINE Statistic<L> Measure(I16<L> a, I16<L> g, I16<L> b) {
  const I16<L> median = Max(Min(a, b), Min(g, Max(a, b)));
  return {Abs(median - a), Abs(b - a)};
}

// The guided term S for samples ca (a's side) and cb (b's side); the
// divisor max(span, floor) is at least 1 (floor is).
template <class L>
KX_OUTPUT_INLINE I16<L> GuidedTerm(const Statistic<L>& statistic, I16<L> ca, I16<L> cb, I16<L> floor) {
  using I32 = typename ChromaView<L>::I32;
  const I16<L> w = ShiftLeft<1>(statistic.offset) - statistic.span;
  const I16<L> d = ShiftLeft<1>(SubtractSaturate(cb, ca));
  const I16<L> productLow = MultiplyLow(d, w), productHigh = MultiplyHigh(d, w);
  const I32 p0 = BitCast<I32>(InterleaveLow(productLow, productHigh));
  const I32 p1 = BitCast<I32>(InterleaveHigh(productLow, productHigh));
  // The divisor is positive: widened by interleaving with zeros.
  const I16<L> divisor = Max(statistic.span, floor);
  const I32 divisor0 = BitCast<I32>(InterleaveLow(divisor, I16<L>::Zero()));
  const I32 divisor1 = BitCast<I32>(InterleaveHigh(divisor, I16<L>::Zero()));
  const I32 q0 = ConvertRoundEven(ConvertToFloat(p0) / ConvertToFloat(divisor0));
  const I32 q1 = ConvertRoundEven(ConvertToFloat(p1) / ConvertToFloat(divisor1));
  return AddSaturate(PackSaturateInt16(q0, q1), ShiftLeft<1>(AddSaturate(ca, cb)));
}

template <class L>
KX_OUTPUT_INLINE I16<L> StraightEstimate(const Statistic<L>& statistic, I16<L> ca, I16<L> cb, I16<L> floor) {
  return ShiftRightArithmetic<2>(GuidedTerm<L>(statistic, ca, cb, floor) + I16<L>::Splat(2));
}
template <class L>
KX_OUTPUT_INLINE I16<L> DiagonalEstimate(const Statistic<L>& falling, const Statistic<L>& rising, I16<L> ul,
                                         I16<L> ur, I16<L> dl, I16<L> dr, I16<L> floor) {
  const I16<L> s1 = GuidedTerm<L>(falling, ul, dr, floor);
  const I16<L> s2 = GuidedTerm<L>(rising, dl, ur, floor);
  return ShiftRightArithmetic<3>((s1 + s2) + I16<L>::Splat(4));
}

template <class L>
KX_OUTPUT_INLINE void StoreInterleaved(std::int16_t* out, I16<L> evenPositions, I16<L> oddPositions) {
  Store(out, InterleaveLow(evenPositions, oddPositions));
  Store(out + 8, InterleaveHigh(evenPositions, oddPositions));
}

// A row between the plane's site rows u (above) and v (below).
// kDiagonalFirst: the sites lie on odd columns, so even positions take the
// diagonal estimate and odd positions the vertical one.
template <class L, bool kDiagonalFirst>
KX_OUTPUT_INLINE void FillGapRow(std::int16_t* out, const std::int16_t* u, const std::int16_t* v,
                                 const Statistic<L>& vertical, const Statistic<L>& rising,
                                 const Statistic<L>& falling, I16<L> floor) {
  const I16<L> up = I16<L>::Load(u), down = I16<L>::Load(v);
  const I16<L> straight = StraightEstimate<L>(vertical, up, down, floor);
  if constexpr (kDiagonalFirst) {
    const I16<L> diagonal =
        DiagonalEstimate<L>(falling, rising, I16<L>::Load(u - 1), up, I16<L>::Load(v - 1), down, floor);
    StoreInterleaved<L>(out, diagonal, straight);
  } else {
    const I16<L> diagonal =
        DiagonalEstimate<L>(falling, rising, up, I16<L>::Load(u + 1), down, I16<L>::Load(v + 1), floor);
    StoreInterleaved<L>(out, straight, diagonal);
  }
}

// kSitesOnEvenRows: the gap plane's sites lie on even rows (the output row
// is odd), so its rows are d and d + s; otherwise d - s and d.
template <class L, bool kSitesOnEvenRows, bool kDiagonalFirst>
KX_OUTPUT_INLINE void GapRowStage(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset,
                                  const std::int16_t* verticalSpan, const std::int16_t* risingOffset,
                                  const std::int16_t* risingSpan, const std::int16_t* fallingOffset,
                                  const std::int16_t* fallingSpan, std::int32_t halfStride,
                                  const std::int16_t* guideFloor) {
  const std::int16_t* u = kSitesOnEvenRows ? d : d - halfStride;
  const std::int16_t* v = kSitesOnEvenRows ? d + halfStride : d;
  const I16<L> floor = Max(I16<L>::Load(guideFloor), I16<L>::Splat(1));
  FillGapRow<L, kDiagonalFirst>(out, u, v, {I16<L>::Load(verticalOffset), I16<L>::Load(verticalSpan)},
                                {I16<L>::Load(risingOffset), I16<L>::Load(risingSpan)},
                                {I16<L>::Load(fallingOffset), I16<L>::Load(fallingSpan)}, floor);
}

// The pair layout of lane set L (see the top of this file).
template <class L>
constexpr bool kQuadPairs = !std::is_same_v<L, sse41::Lanes> && !std::is_same_v<L, avx::Lanes>;

// Group i of a, then group j of b.
template <int kI, int kJ, class L>
KX_OUTPUT_INLINE typename L::I16x16 Pick(typename L::I16x16 a, typename L::I16x16 b) {
  if constexpr (kQuadPairs<L>) {
    return PickQuads<kI, kJ>(a, b);
  } else {
    return Combine(kI == 0 ? LowHalf(a) : HighHalf(a), kJ == 0 ? LowHalf(b) : HighHalf(b));
  }
}

// Eight samples at x (first group) and eight at y.
template <class L>
KX_OUTPUT_INLINE typename L::I16x16 LoadPair(const std::int16_t* x, const std::int16_t* y) {
  using W = typename L::I16x16;
  using V = typename L::I16x8;
  if constexpr (kQuadPairs<L>) {
    return PickQuads<0, 1>(W::LoadSpread(x), W::LoadSpread(y));
  } else {
    return Combine(V::Load(x), V::Load(y));
  }
}

// Sixteen samples from p split by parity: positions 0, 2, ..., 14 as the
// first group, 1, 3, ..., 15 as the second.
template <class L>
KX_OUTPUT_INLINE typename L::I16x16 LoadSplit(const std::int16_t* p) {
  using W = typename L::I16x16;
  const W quads = Deinterleave(W::Load(p));
  if constexpr (kQuadPairs<L>) {
    return quads;
  } else {
    return Combine(PickQuads<0, 0>(LowHalf(quads), HighHalf(quads)), PickQuads<1, 1>(LowHalf(quads), HighHalf(quads)));
  }
}

// The 16 output samples of a pair of even (first) and odd (second) positions.
template <class L>
KX_OUTPUT_INLINE void StoreMerged(std::int16_t* out, typename L::I16x16 pair) {
  if constexpr (kQuadPairs<L>) {
    Store(out, Reinterleave(pair));
  } else {
    Store(out, InterleaveLow(LowHalf(pair), HighHalf(pair)));
    Store(out + 8, InterleaveHigh(LowHalf(pair), HighHalf(pair)));
  }
}

// One plane-0 row around the block as two pairs: from x0 - 1 the groups
// x0 + 2k - 1 and x0 + 2k (before), from x0 + 1 the groups x0 + 2k + 1 and
// x0 + 2k + 2 (after).
template <class L>
struct GuideRow {
  typename L::I16x16 before, after;
};
template <class L>
KX_OUTPUT_INLINE GuideRow<L> LoadGuideRow(const std::int16_t* p) {
  return {LoadSplit<L>(p - 1), LoadSplit<L>(p + 1)};
}

// One output row: the site plane by its own samples, the gap plane from
// the rows above and below. The two planes' sites sit on opposite column
// parities. The site plane's estimates take the horizontal statistic of
// the positions between its sites, the gap plane's straight estimates the
// vertical one of the same positions and its diagonal estimates the two
// diagonal statistics of the other positions: each pair (horizontal and
// vertical, falling and rising) is measured and turned into guided terms
// side by side, as the two groups of one quad pair.
template <class L, bool kSiteOnOddColumns>
KX_OUTPUT_INLINE void FillRow(std::int16_t* siteOut, const std::int16_t* sitePlane, std::int16_t* gapOut,
                              const std::int16_t* gapPlane, bool rowIsOdd, std::ptrdiff_t halfStride,
                              const GuideRow<L>& up, const GuideRow<L>& here, const GuideRow<L>& down,
                              const std::int16_t* guideFloor) {
  using P = Sixteen<L>;
  using W = I16<P>;
  // Statistics: horizontal and vertical of the site plane's estimate
  // positions, falling and rising of the others. Pick<i, j>(a, b): group i of
  // a, then group j of b.
  Statistic<P> straight, diagonal;
  if constexpr (kSiteOnOddColumns) {  // estimates at even positions
    straight = Measure<P>(Pick<0, 1, L>(here.before, up.before), Pick<1, 1, L>(here.before, here.before),
                          Pick<0, 1, L>(here.after, down.before));
    diagonal = Measure<P>(Pick<1, 1, L>(up.before, down.before), Pick<0, 0, L>(here.after, here.after),
                          Pick<1, 1, L>(down.after, up.after));
  } else {  // estimates at odd positions
    straight = Measure<P>(Pick<1, 0, L>(here.before, up.after), Pick<0, 0, L>(here.after, here.after),
                          Pick<1, 0, L>(here.after, down.after));
    diagonal = Measure<P>(Pick<0, 0, L>(up.before, down.before), Pick<1, 1, L>(here.before, here.before),
                          Pick<0, 0, L>(down.after, up.after));
  }
  // The gap plane's sites lie on odd columns exactly when the site plane's
  // do not; its diagonal estimates fall where its own columns are not.
  constexpr bool kGapDiagonalFirst = !kSiteOnOddColumns;
  const std::int16_t* u = rowIsOdd ? gapPlane : gapPlane - halfStride;
  const std::int16_t* v = rowIsOdd ? gapPlane + halfStride : gapPlane;
  const std::int16_t* siteA = kSiteOnOddColumns ? sitePlane - 1 : sitePlane;
  const std::int16_t* siteB = kSiteOnOddColumns ? sitePlane : sitePlane + 1;
  const W floors = Max(LoadPair<L>(guideFloor, guideFloor), W::Splat(1));
  // Straight estimates: the site row's (first group) and the gap row's.
  const W straights = ShiftRightArithmetic<2>(
      GuidedTerm<P>(straight, LoadPair<L>(siteA, u), LoadPair<L>(siteB, v), floors) + W::Splat(2));
  // Diagonal terms: falling from upper left to lower right (first group),
  // rising from lower left to upper right; their sum in both groups.
  const std::int16_t* upperLeft = kGapDiagonalFirst ? u - 1 : u;
  const std::int16_t* upperRight = kGapDiagonalFirst ? u : u + 1;
  const std::int16_t* lowerLeft = kGapDiagonalFirst ? v - 1 : v;
  const std::int16_t* lowerRight = kGapDiagonalFirst ? v : v + 1;
  const W terms =
      GuidedTerm<P>(diagonal, LoadPair<L>(upperLeft, lowerLeft), LoadPair<L>(lowerRight, upperRight), floors);
  const W diagonals = ShiftRightArithmetic<3>((terms + Pick<1, 0, L>(terms, terms)) + W::Splat(4));
  const W sites = LoadPair<L>(sitePlane, sitePlane);
  // Each output: its even positions as the first group, odd as the second.
  if constexpr (kSiteOnOddColumns) {
    StoreMerged<L>(siteOut, Pick<0, 1, L>(straights, sites));
    StoreMerged<L>(gapOut, Pick<1, 1, L>(straights, diagonals));
  } else {
    StoreMerged<L>(siteOut, Pick<0, 0, L>(sites, straights));
    StoreMerged<L>(gapOut, Pick<0, 1, L>(diagonals, straights));
  }
}

}  // namespace chroma_detail

template <class Lanes>
void ChromaInterp<Lanes>::InterpolateRow(std::int16_t* outA, std::int16_t* outB, const std::uint16_t* fullRow,
                                         const std::int16_t* diffRowA, const std::int16_t* diffRowB,
                                         std::int32_t fullStride, std::uint32_t row, const std::int16_t* guideFloor,
                                         std::uint32_t sitePattern) {
  using I16 = typename Lanes::I16x8;
  if (sitePattern > 3) {
    Store(outA, I16::Zero());
    Store(outA + 8, I16::Zero());
    Store(outB, I16::Zero());
    Store(outB + 8, I16::Zero());
    return;
  }
  const std::int16_t* guide = reinterpret_cast<const std::int16_t*>(fullRow);
  const chroma_detail::GuideRow<Lanes> up = chroma_detail::LoadGuideRow<Lanes>(guide - fullStride),
                                       here = chroma_detail::LoadGuideRow<Lanes>(guide),
                                       down = chroma_detail::LoadGuideRow<Lanes>(guide + fullStride);
  const std::ptrdiff_t halfStride = fullStride >> 1;
  const bool rowIsOdd = (row & 1u) != 0;
  // Plane A's sites: odd rows for patterns 0 and 2, odd columns for 1 and 2;
  // plane B's on the other row and column parity.
  const bool aOnOddRows = sitePattern == 0 || sitePattern == 2;
  const bool aOnOddColumns = sitePattern == 1 || sitePattern == 2;
  const bool aIsSite = rowIsOdd == aOnOddRows;
  std::int16_t* siteOut = aIsSite ? outA : outB;
  std::int16_t* gapOut = aIsSite ? outB : outA;
  const std::int16_t* sitePlane = aIsSite ? diffRowA : diffRowB;
  const std::int16_t* gapPlane = aIsSite ? diffRowB : diffRowA;
  if (aIsSite == aOnOddColumns) {
    chroma_detail::FillRow<Lanes, true>(siteOut, sitePlane, gapOut, gapPlane, rowIsOdd, halfStride, up, here, down,
                                        guideFloor);
  } else {
    chroma_detail::FillRow<Lanes, false>(siteOut, sitePlane, gapOut, gapPlane, rowIsOdd, halfStride, up, here, down,
                                         guideFloor);
  }
}

#define KX_GAP_ROW_STAGE(Name, kSitesOnEvenRows, kDiagonalFirst)                                               \
  template <class Lanes>                                                                                      \
  void ChromaInterp<Lanes>::Name(std::int16_t* out, const std::int16_t* d, const std::int16_t* verticalOffset, \
                                 const std::int16_t* verticalSpan, const std::int16_t* risingOffset,          \
                                 const std::int16_t* risingSpan, const std::int16_t* fallingOffset,           \
                                 const std::int16_t* fallingSpan, std::int32_t halfStride, std::int32_t,      \
                                 const std::int16_t* guideFloor) {                                            \
    chroma_detail::GapRowStage<Lanes, kSitesOnEvenRows, kDiagonalFirst>(out, d, verticalOffset, verticalSpan, \
                                                                        risingOffset, risingSpan,             \
                                                                        fallingOffset, fallingSpan,           \
                                                                        halfStride, guideFloor);              \
  }
KX_GAP_ROW_STAGE(EmitNextRowDiagFirst, true, true)
KX_GAP_ROW_STAGE(EmitPrevRowDiagFirst, false, true)
KX_GAP_ROW_STAGE(EmitNextRowVertFirst, true, false)
KX_GAP_ROW_STAGE(EmitPrevRowVertFirst, false, false)
#undef KX_GAP_ROW_STAGE

}  // namespace kestrix
