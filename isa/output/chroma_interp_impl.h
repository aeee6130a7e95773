#pragma once
// Body of ChromaInterp<Lanes>; included only by the per-instruction-set
// files.
//
// Positions of the 16-pixel block travel as two groups of eight lanes: the
// even positions 0, 2, ..., 14 and the odd positions 1, 3, ..., 15. Plane-0
// rows are loaded in natural order and split into those groups once; every
// guide statistic and estimate then works on one group at a time.
#include <cstddef>
#include <cstdint>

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

// Lanes 0, 2, 4, 6 of a then of b, and lanes 1, 3, 5, 7.
template <class L>
KX_OUTPUT_INLINE I16<L> EvenLanes(I16<L> a, I16<L> b) {
  using I32 = typename L::I32x4;
  return PackSaturateInt16(ShiftRightArithmetic<16>(ShiftLeft<16>(BitCast<I32>(a))),
                           ShiftRightArithmetic<16>(ShiftLeft<16>(BitCast<I32>(b))));
}
template <class L>
KX_OUTPUT_INLINE I16<L> OddLanes(I16<L> a, I16<L> b) {
  using I32 = typename L::I32x4;
  return PackSaturateInt16(ShiftRightArithmetic<16>(BitCast<I32>(a)), ShiftRightArithmetic<16>(BitCast<I32>(b)));
}

// One plane-0 row around the block, as the four groups the statistics
// need: x0 + 2k (even), x0 + 2k + 1 (odd), x0 + 2k - 1 and x0 + 2k + 2.
template <class L>
struct GuideRow {
  I16<L> even, odd, beforeEven, afterOdd;
};
template <class L>
KX_OUTPUT_INLINE GuideRow<L> LoadGuideRow(const std::int16_t* p) {
  const I16<L> centre0 = I16<L>::Load(p), centre1 = I16<L>::Load(p + 8);
  return {EvenLanes<L>(centre0, centre1), OddLanes<L>(centre0, centre1),
          EvenLanes<L>(I16<L>::Load(p - 1), I16<L>::Load(p + 7)),
          OddLanes<L>(I16<L>::Load(p + 1), I16<L>::Load(p + 9))};
}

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
  const I16<L> divisor = Max(statistic.span, floor);
  const I32 q0 = ConvertRoundEven(ConvertToFloat(p0) / ConvertToFloat(ExtendLowToInt32(divisor)));
  const I32 q1 = ConvertRoundEven(ConvertToFloat(p1) / ConvertToFloat(ExtendHighToInt32(divisor)));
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

// One output row: the site plane by its own samples, the gap plane from
// the rows above and below. The two planes' sites sit on opposite column
// parities. The site plane's estimates take the horizontal statistic of
// the positions between its sites, the gap plane's straight estimates the
// vertical one of the same positions and its diagonal estimates the two
// diagonal statistics of the other positions: each pair (horizontal and
// vertical, falling and rising) is measured and turned into guided terms
// side by side, in the two halves of one sixteen-lane vector.
template <class L, bool kSiteOnOddColumns>
KX_OUTPUT_INLINE void FillRow(std::int16_t* siteOut, const std::int16_t* sitePlane, std::int16_t* gapOut,
                              const std::int16_t* gapPlane, bool rowIsOdd, std::ptrdiff_t halfStride,
                              const GuideRow<L>& up, const GuideRow<L>& here, const GuideRow<L>& down,
                              I16<L> floor) {
  using P = Sixteen<L>;
  using V = I16<L>;
  // Statistics: horizontal and vertical of the site plane's estimate
  // positions, falling and rising of the others.
  Statistic<P> straight, diagonal;
  if constexpr (kSiteOnOddColumns) {  // estimates at even positions
    straight = Measure<P>(Combine(here.beforeEven, up.even), Combine(here.even, here.even), Combine(here.odd, down.even));
    diagonal = Measure<P>(Combine(up.even, down.even), Combine(here.odd, here.odd), Combine(down.afterOdd, up.afterOdd));
  } else {  // estimates at odd positions
    straight = Measure<P>(Combine(here.even, up.odd), Combine(here.odd, here.odd), Combine(here.afterOdd, down.odd));
    diagonal = Measure<P>(Combine(up.beforeEven, down.beforeEven), Combine(here.even, here.even),
                          Combine(down.odd, up.odd));
  }
  // The gap plane's sites lie on odd columns exactly when the site plane's
  // do not; its diagonal estimates fall where its own columns are not.
  constexpr bool kGapDiagonalFirst = !kSiteOnOddColumns;
  const std::int16_t* u = rowIsOdd ? gapPlane : gapPlane - halfStride;
  const std::int16_t* v = rowIsOdd ? gapPlane + halfStride : gapPlane;
  const V sites = V::Load(sitePlane), upper = V::Load(u), lower = V::Load(v);
  const V siteA = kSiteOnOddColumns ? V::Load(sitePlane - 1) : sites;
  const V siteB = kSiteOnOddColumns ? sites : V::Load(sitePlane + 1);
  const I16<P> floors = Combine(floor, floor);
  // Straight estimates: the site row's (low half) and the gap row's (high).
  const I16<P> straights = ShiftRightArithmetic<2>(
      GuidedTerm<P>(straight, Combine(siteA, upper), Combine(siteB, lower), floors) + I16<P>::Splat(2));
  // Diagonal terms: falling from upper left to lower right (low half),
  // rising from lower left to upper right (high half).
  const V upperLeft = kGapDiagonalFirst ? V::Load(u - 1) : upper;
  const V upperRight = kGapDiagonalFirst ? upper : V::Load(u + 1);
  const V lowerLeft = kGapDiagonalFirst ? V::Load(v - 1) : lower;
  const V lowerRight = kGapDiagonalFirst ? lower : V::Load(v + 1);
  const I16<P> terms =
      GuidedTerm<P>(diagonal, Combine(upperLeft, lowerLeft), Combine(lowerRight, upperRight), floors);
  const V diagonalEstimate = ShiftRightArithmetic<3>((LowHalf(terms) + HighHalf(terms)) + V::Splat(4));
  if constexpr (kSiteOnOddColumns) {
    StoreInterleaved<L>(siteOut, LowHalf(straights), sites);
    StoreInterleaved<L>(gapOut, HighHalf(straights), diagonalEstimate);
  } else {
    StoreInterleaved<L>(siteOut, sites, LowHalf(straights));
    StoreInterleaved<L>(gapOut, diagonalEstimate, HighHalf(straights));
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
  const I16 floor = Max(I16::Load(guideFloor), I16::Splat(1));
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
                                        floor);
  } else {
    chroma_detail::FillRow<Lanes, false>(siteOut, sitePlane, gapOut, gapPlane, rowIsOdd, halfStride, up, here, down,
                                         floor);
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
