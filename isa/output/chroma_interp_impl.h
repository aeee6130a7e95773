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

template <class L>
using I16 = typename L::I16x8;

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

// The statistics of one group of positions in all four directions.
template <class L>
struct GroupStatistics {
  Statistic<L> horizontal, vertical, falling, rising;
};
template <class L>
struct BlockStatistics {
  GroupStatistics<L> even, odd;
};
template <class L>
KX_OUTPUT_INLINE BlockStatistics<L> MeasureBlock(const std::int16_t* row, std::ptrdiff_t stride) {
  const GuideRow<L> up = LoadGuideRow<L>(row - stride), here = LoadGuideRow<L>(row),
                    down = LoadGuideRow<L>(row + stride);
  BlockStatistics<L> s;
  s.even.horizontal = Measure<L>(here.beforeEven, here.even, here.odd);
  s.even.vertical = Measure<L>(up.even, here.even, down.even);
  s.even.falling = Measure<L>(up.beforeEven, here.even, down.odd);
  s.even.rising = Measure<L>(down.beforeEven, here.even, up.odd);
  s.odd.horizontal = Measure<L>(here.even, here.odd, here.afterOdd);
  s.odd.vertical = Measure<L>(up.odd, here.odd, down.odd);
  s.odd.falling = Measure<L>(up.even, here.odd, down.afterOdd);
  s.odd.rising = Measure<L>(down.even, here.odd, up.afterOdd);
  return s;
}

// The guided term S for samples ca (a's side) and cb (b's side); the
// divisor max(span, floor) is at least 1 (floor is).
// The quotients are formed on all eight lanes at once.
template <class L>
KX_OUTPUT_INLINE I16<L> GuidedTerm(const Statistic<L>& statistic, I16<L> ca, I16<L> cb, I16<L> floor) {
  using I32 = typename L::I32x4;
  const I16<L> w = ShiftLeft<1>(statistic.offset) - statistic.span;
  const I16<L> d = ShiftLeft<1>(SubtractSaturate(cb, ca));
  const I16<L> productLow = MultiplyLow(d, w), productHigh = MultiplyHigh(d, w);
  const typename L::I32x8 products = Combine(BitCast<I32>(InterleaveLow(productLow, productHigh)),
                                             BitCast<I32>(InterleaveHigh(productLow, productHigh)));
  const I16<L> divisor = Max(statistic.span, floor);
  const typename L::I32x8 quotients =
      ConvertRoundEven(ConvertToFloat(products) / ConvertToFloat(ExtendToInt32(divisor)));
  return AddSaturate(PackSaturateInt16(quotients), ShiftLeft<1>(AddSaturate(ca, cb)));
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

// A row with the plane's sites: c at plane row y >> 1, column x0 >> 1.
// kSitesOnOddColumns is the plane's column parity.
template <class L, bool kSitesOnOddColumns>
KX_OUTPUT_INLINE void FillSiteRow(std::int16_t* out, const std::int16_t* c, const BlockStatistics<L>& s,
                                  I16<L> floor) {
  const I16<L> sites = I16<L>::Load(c);
  if constexpr (kSitesOnOddColumns) {
    StoreInterleaved<L>(out, StraightEstimate<L>(s.even.horizontal, I16<L>::Load(c - 1), sites, floor), sites);
  } else {
    StoreInterleaved<L>(out, sites, StraightEstimate<L>(s.odd.horizontal, sites, I16<L>::Load(c + 1), floor));
  }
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
// parities.
template <class L, bool kSiteOnOddColumns>
KX_OUTPUT_INLINE void FillRow(std::int16_t* siteOut, const std::int16_t* sitePlane, std::int16_t* gapOut,
                              const std::int16_t* gapPlane, bool rowIsOdd, std::ptrdiff_t halfStride,
                              const BlockStatistics<L>& s, I16<L> floor) {
  FillSiteRow<L, kSiteOnOddColumns>(siteOut, sitePlane, s, floor);
  // The gap plane's sites lie on odd columns exactly when the site plane's
  // do not; its diagonal estimates fall where its own columns are not.
  constexpr bool kGapDiagonalFirst = !kSiteOnOddColumns;
  const GroupStatistics<L>& vertical = kGapDiagonalFirst ? s.odd : s.even;
  const GroupStatistics<L>& diagonal = kGapDiagonalFirst ? s.even : s.odd;
  const std::int16_t* u = rowIsOdd ? gapPlane : gapPlane - halfStride;
  const std::int16_t* v = rowIsOdd ? gapPlane + halfStride : gapPlane;
  FillGapRow<L, kGapDiagonalFirst>(gapOut, u, v, vertical.vertical, diagonal.rising, diagonal.falling, floor);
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
  const chroma_detail::BlockStatistics<Lanes> s =
      chroma_detail::MeasureBlock<Lanes>(reinterpret_cast<const std::int16_t*>(fullRow), fullStride);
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
    chroma_detail::FillRow<Lanes, true>(siteOut, sitePlane, gapOut, gapPlane, rowIsOdd, halfStride, s, floor);
  } else {
    chroma_detail::FillRow<Lanes, false>(siteOut, sitePlane, gapOut, gapPlane, rowIsOdd, halfStride, s, floor);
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
