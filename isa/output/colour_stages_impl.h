#pragma once
// Bodies of the shared colour pieces, as inline building blocks on vector
// registers (output_detail) and as the exported functions of
// isa/output/colour_stages.h. Included only by the per-instruction-set files.
//
// Every float operation is rounded on its own in the order written; the
// grouping of the expressions is the order of evaluation. Min and Max follow
// the SSE operand rule (a NaN first operand yields the second), so a clamp
// Max(Min(x, high), low) sends NaN to high and Min(Max(x, low), high) sends
// it to low; each step below uses the order its definition gives.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "isa/output/colour_stages.h"
#include "isa/output/output_inline.h"
#include "isa/output/output_stage_a.h"

namespace kestrix {
namespace output_detail {

// The building blocks are templates over a lane view: a lane set L works
// on four pixels at a time (F32x4, I32x4), Eight<L> on eight (F32x8,
// I32x8: one register under AVX, a pair under SSE 4.1). Both widths run
// the same operations lane by lane, so they give the same bits per pixel.
template <class L>
struct Eight {};
template <class L>
struct LaneView {
  using Lanes = L;
  using F = typename L::F32x4;
  using I = typename L::I32x4;
  static constexpr int kCount = 4;
};
template <class L>
struct LaneView<Eight<L>> {
  using Lanes = L;
  using F = typename L::F32x8;
  using I = typename L::I32x8;
  static constexpr int kCount = 8;
};
template <class L>
using F32 = typename LaneView<L>::F;
template <class L>
using I32 = typename LaneView<L>::I;
template <class L>
inline constexpr int kLaneCount = LaneView<L>::kCount;
// The four-lane set under a view.
template <class L>
using Four = typename LaneView<L>::Lanes;

template <class L>
KX_OUTPUT_INLINE F32<L> LoadSplat(const Float4& value) {
  if constexpr (kLaneCount<L> == 8) {
    return F32<L>::Broadcast4(value.v);
  } else {
    return F32<L>::Load(value.v);
  }
}

// Runs step on eight pixels' channels: at once where the lane set's
// eight-lane types are single registers, else four lanes at a time on each
// half (samplers keep so many vectors live that register pairs would
// spill). The bits are the same either way.
template <class L>
inline constexpr bool kEightLaneRegisters = std::is_same_v<L, avx::Lanes> || std::is_same_v<L, avx2::Lanes>;
template <class L, class Step>
KX_OUTPUT_INLINE void ByRegisterWidth(F32<Eight<L>> (&c)[3], Step&& step) {
  if constexpr (kEightLaneRegisters<L>) {
    step.template operator()<Eight<L>>(c);
  } else {
    F32<L> low[3], high[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      low[k] = LowHalf(c[k]);
      high[k] = HighHalf(c[k]);
    }
    step.template operator()<L>(low);
    step.template operator()<L>(high);
    KX_UNROLL for (int k = 0; k < 3; ++k) c[k] = Combine(low[k], high[k]);
  }
}

// Lane j of an integer vector of either width.
template <class L, int kLane>
KX_OUTPUT_INLINE std::int32_t LaneOf(I32<L> v) {
  if constexpr (kLaneCount<L> == 4) {
    return Extract<kLane>(v);
  } else if constexpr (kLane < 4) {
    return Extract<kLane>(LowHalf(v));
  } else {
    return Extract<kLane - 4>(HighHalf(v));
  }
}

// The floats at base + offset[j], lane j.
template <class L>
KX_OUTPUT_INLINE F32<L> LoadAtOffsets(const float* base, const std::size_t* offset) {
  using F4 = typename Four<L>::F32x4;
  const F4 low = F4::Set(base[offset[0]], base[offset[1]], base[offset[2]], base[offset[3]]);
  if constexpr (kLaneCount<L> == 4) {
    return low;
  } else {
    return Combine(low, F4::Set(base[offset[4]], base[offset[5]], base[offset[6]], base[offset[7]]));
  }
}

// A channel index from a parameter block, kept inside 0..2.
KX_OUTPUT_INLINE unsigned ChannelIndex(int value) {
  const unsigned index = static_cast<unsigned>(value);
  return index > 2u ? 2u : index;
}

template <class L>
KX_OUTPUT_INLINE F32<L> Clamp01(F32<L> x) {
  return Max(Min(x, F32<L>::Splat(1.0f)), F32<L>::Zero());  // NaN -> 1
}

// ---------------------------------------------------------------- highlight recovery
template <class L>
KX_OUTPUT_INLINE F32<L> RecoveredTarget(F32<L> target, F32<L> source, F32<L> reference,
                                        const HighlightRecoveryParams::Rule& rule, F32<L> rampScale,
                                        F32<L> rampOffset) {
  using F = F32<L>;
  const F one = F::Splat(1.0f), half = F::Splat(0.5f);
  const F h = Clamp01<L>(source * rampScale + rampOffset);
  const F w = half - h * half;
  const F estimate =
      ((one - w) * LoadSplat<L>(rule.referenceWeight)) * reference + (w * LoadSplat<L>(rule.sourceWeight)) * source;
  const F u = Clamp01<L>(target * rampScale + rampOffset);
  const F raised = (one - u) * target + estimate * u;
  return Blend(target, raised, CompareLess(target, estimate));
}

// Channels named at compile time: the record builder's layouts, where the
// rules rebuild the two channels other than the reference from each other.
template <class L, unsigned kReference>
KX_OUTPUT_INLINE void RecoverWithReference(F32<L> (&c)[3], const HighlightRecoveryParams& params, F32<L> rampScale,
                                           F32<L> rampOffset) {
  constexpr unsigned kA = kReference == 0 ? 1 : 0, kB = kReference == 2 ? 1 : 2;
  const F32<L> reference = c[kReference];
  c[kA] = RecoveredTarget<L>(c[kA], c[kB], reference, params.rules[0], rampScale, rampOffset);
  c[kB] = RecoveredTarget<L>(c[kB], c[kA], reference, params.rules[1], rampScale, rampOffset);
}

template <class L>
KX_OUTPUT_INLINE void ApplyHighlightRecovery(F32<L> (&c)[3], const HighlightRecoveryParams& params,
                                             const WhiteBalanceParams& whiteBalance) {
  using F = F32<L>;
  const F rampScale = LoadSplat<L>(params.rampScale), rampOffset = LoadSplat<L>(params.rampOffset);
  const unsigned reference = ChannelIndex(params.referenceChannel);
  const unsigned t0 = ChannelIndex(params.rules[0].target), s0 = ChannelIndex(params.rules[0].source);
  const unsigned t1 = ChannelIndex(params.rules[1].target), s1 = ChannelIndex(params.rules[1].source);
  const unsigned a = reference == 0 ? 1 : 0, b = reference == 2 ? 1 : 2;
  if (t0 == a && s0 == b && t1 == b && s1 == a) {
    // One test per call on values fixed for the frame.
    if (reference == 0) {
      RecoverWithReference<L, 0>(c, params, rampScale, rampOffset);
    } else if (reference == 1) {
      RecoverWithReference<L, 1>(c, params, rampScale, rampOffset);
    } else {
      RecoverWithReference<L, 2>(c, params, rampScale, rampOffset);
    }
  } else {
    const F cref = c[reference];
    c[t0] = RecoveredTarget<L>(c[t0], c[s0], cref, params.rules[0], rampScale, rampOffset);
    c[t1] = RecoveredTarget<L>(c[t1], c[s1], cref, params.rules[1], rampScale, rampOffset);
  }
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    c[k] = c[k] * LoadSplat<L>(whiteBalance.gain[k]) + LoadSplat<L>(whiteBalance.offset[k]);
  }
}

// ---------------------------------------------------------------- 1D samplers
// make(table[index[0]], ..., table[index[3]]) for four lanes of unsigned
// indices. The AVX builds move the indices to general registers two lanes at
// a time, which leaves the vector ports half the transfers of lane-by-lane
// extracts (measured faster there; under SSE 4.1 the extracts do as well).
template <class L, class T, class Make>
KX_OUTPUT_INLINE auto LookUp4(const T* table, typename L::I32x4 index, Make make) {
  if constexpr (kEightLaneRegisters<L>) {
    const std::uint64_t low = ExtractPair<0>(index), high = ExtractPair<1>(index);
    return make(table[static_cast<std::uint32_t>(low)], table[low >> 32], table[static_cast<std::uint32_t>(high)],
                table[high >> 32]);
  } else {
    return make(table[static_cast<std::uint32_t>(Extract<0>(index))], table[static_cast<std::uint32_t>(Extract<1>(index))],
                table[static_cast<std::uint32_t>(Extract<2>(index))], table[static_cast<std::uint32_t>(Extract<3>(index))]);
  }
}

template <class L>
KX_OUTPUT_INLINE F32<L> GatherFloats(const float* table, I32<L> index) {
  if constexpr (kLaneCount<L> == 8) {
    return Combine(GatherFloats<Four<L>>(table, LowHalf(index)), GatherFloats<Four<L>>(table, HighHalf(index)));
  } else {
    return LookUp4<L>(table, index, [](float a, float b, float c, float d) { return F32<L>::Set(a, b, c, d); });
  }
}

// low = table[index], high = table[index + 1], lane by lane; the AVX builds
// read each lane's two entries with one load.
template <class L>
KX_OUTPUT_INLINE void GatherFloatPairs(const float* table, I32<L> index, F32<L>& low, F32<L>& high) {
  if constexpr (kLaneCount<L> == 8) {
    F32<Four<L>> lowHalves[2], highHalves[2];
    GatherFloatPairs<Four<L>>(table, LowHalf(index), lowHalves[0], highHalves[0]);
    GatherFloatPairs<Four<L>>(table, HighHalf(index), lowHalves[1], highHalves[1]);
    low = Combine(lowHalves[0], lowHalves[1]);
    high = Combine(highHalves[0], highHalves[1]);
  } else if constexpr (kEightLaneRegisters<L>) {
    const std::uint64_t first = ExtractPair<0>(index), second = ExtractPair<1>(index);
    LoadPairs(table + static_cast<std::uint32_t>(first), table + (first >> 32), table + static_cast<std::uint32_t>(second),
              table + (second >> 32), low, high);
  } else {
    low = GatherFloats<L>(table, index);
    high = GatherFloats<L>(table + 1, index);
  }
}

// Nearest entry: the position is clamped to 0..32767 in float (NaN to 0)
// before the conversion, which rounds ties to even.
template <class L>
KX_OUTPUT_INLINE F32<L> SampleNearest(F32<L> x, F32<L> scale, const float* table) {
  using F = F32<L>;
  const F position = Min(Max(x * scale, F::Zero()), F::Splat(32767.0f));
  return GatherFloats<L>(table, ConvertRoundEven(position));
}

// Linear between entries floor(p) and floor(p) + 1, p limited to 0..32766.
template <class L>
KX_OUTPUT_INLINE F32<L> SampleLinear(F32<L> x, F32<L> scale, const float* table) {
  using F = F32<L>;
  const F position = Min(Max(scale * x, F::Zero()), F::Splat(32766.0f));
  const I32<L> index = ConvertTruncate(position);
  const F fraction = position - ConvertToFloat(index);
  F low, high;
  GatherFloatPairs<L>(table, index, low, high);
  return (high - low) * fraction + low;
}

// ---------------------------------------------------------------- saturation step
template <class L>
KX_OUTPUT_INLINE void ApplySaturationStep(F32<L> (&c)[3], F32<L> k) {
  using F = F32<L>;
  const F scale = F::Splat(1.1689497f), offset = F::Splat(-0.07305936f);
  const F in[3] = {c[0], c[1], c[2]};
  KX_UNROLL for (int i = 0; i < 3; ++i) {
    const F current = in[i], next = in[(i + 1) % 3], previous = in[(i + 2) % 3];
    const F d = (next - current) - (current - previous);
    const F y = d * k + current;
    c[i] = y * scale + offset;
  }
}

// ---------------------------------------------------------------- tetrahedral sampler
// The largest lattice whose float offsets 3 * (N^3 - 1) + 2 fit a signed
// 32-bit integer.
inline constexpr std::size_t kLargestVectorLattice = 894;
template <class L>
KX_OUTPUT_INLINE void SampleTetrahedralLanes(F32<L> (&c)[3], const float* lattice, std::uint32_t n, F32<L> scale) {
  using F = F32<L>;
  using I = I32<L>;
  const std::size_t size = n;
  const std::size_t maxCoordinate = n == 0 ? 0 : size - 1;
  // Limits for the integer coordinate, exact in float and in i32.
  const float limit = static_cast<float>(maxCoordinate < (std::size_t{1} << 24) ? maxCoordinate : (std::size_t{1} << 24));
  const F zero = F::Zero(), one = F::Splat(1.0f);

  I coordinate[3];
  F fraction[3];
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    const F clamped = Max(Min(c[k], F::Splat(0.9999f)), zero);  // NaN -> 0.9999
    const F p = scale * clamped;
    coordinate[k] = ConvertTruncate(Min(Max(p, zero), F::Splat(limit)));
    fraction[k] = p - ConvertToFloat(coordinate[k]);
  }
  const F fR = fraction[0], fG = fraction[1], fB = fraction[2];

  // The first of the six orderings that holds, in the order of the table of
  // tetrahedra; the last takes everything else (fR >= fB >= fG).
  const F m1 = And(CompareLessEqual(fB, fG), CompareLessEqual(fR, fB));
  const F m2 = AndNot(m1, And(CompareLess(fR, fB), CompareLess(fG, fR)));
  F taken = Or(m1, m2);
  const F m3 = AndNot(taken, And(CompareLess(fG, fB), CompareLessEqual(fR, fG)));
  taken = Or(taken, m3);
  const F m4 = AndNot(taken, And(CompareLessEqual(fG, fR), CompareLess(fB, fG)));
  taken = Or(taken, m4);
  const F m5 = AndNot(taken, And(CompareLess(fR, fG), CompareLessEqual(fB, fR)));

  // Largest, middle and smallest fraction of the chosen ordering, and the
  // axes of the second (largest) and third (largest + middle) vertex.
  F largest = fR, middle = fB, smallest = fG;
  largest = Blend(largest, fG, Or(m1, m5));
  largest = Blend(largest, fB, Or(m2, m3));
  middle = Blend(middle, fG, Or(m3, m4));
  middle = Blend(middle, fR, Or(m2, m5));
  smallest = Blend(smallest, fR, Or(m1, m3));
  smallest = Blend(smallest, fB, Or(m4, m5));
  const F w0 = one - largest, w1 = largest - middle, w2 = middle - smallest, w3 = smallest;
  const F secondR = Or(m4, AndNot(Or(Or(m1, m2), Or(m3, m5)), BitCast<F>(I::Splat(-1))));  // rows 4, 6
  const F secondG = Or(m1, m5);
  const F secondB = Or(m2, m3);
  const F thirdR = AndNot(Or(m1, m3), BitCast<F>(I::Splat(-1)));  // rows 2, 4, 5, 6
  const F thirdG = Or(Or(m1, m3), Or(m4, m5));
  const F thirdB = AndNot(Or(m4, m5), BitCast<F>(I::Splat(-1)));  // rows 1, 2, 3, 6
  const I maskSecond[3] = {BitCast<I>(secondR), BitCast<I>(secondG), BitCast<I>(secondB)};
  const I maskThird[3] = {BitCast<I>(thirdR), BitCast<I>(thirdG), BitCast<I>(thirdB)};

  // Entry offsets (in floats) of the four vertices of each lane; a step
  // along an axis is dropped where the coordinate is already N - 1. Up to
  // N = kLargestVectorLattice every offset fits 32 bits and all lanes are
  // formed together; larger lattices take them lane by lane in size_t.
  constexpr int kLanes = kLaneCount<L>;
  std::size_t offset[4][kLanes];
  if (size <= kLargestVectorLattice) {
    const I maximum = I::Splat(static_cast<std::int32_t>(maxCoordinate));
    const std::int32_t strideOf[3] = {static_cast<std::int32_t>(size * size), static_cast<std::int32_t>(size), 1};
    I origin = I::Zero(), second, third, far;
    I step[3];
    KX_UNROLL for (int k = 0; k < 3; ++k) {
      // coordinate[k] <= N - 1 here: the float clamp's limit is N - 1 itself.
      origin = origin + MultiplyLow(coordinate[k], I::Splat(strideOf[k]));
      step[k] = And(CompareGreater(maximum, coordinate[k]), I::Splat(strideOf[k]));
    }
    second = origin + (And(step[0], maskSecond[0]) + And(step[1], maskSecond[1])) + And(step[2], maskSecond[2]);
    third = origin + (And(step[0], maskThird[0]) + And(step[1], maskThird[1])) + And(step[2], maskThird[2]);
    far = origin + (step[0] + step[1]) + step[2];
    const I vertex[4] = {origin, second, third, far};
    KX_UNROLL for (int v = 0; v < 4; ++v) {
      const I floats = vertex[v] + ShiftLeft<1>(vertex[v]);
      StaticFor<kLanes>([&](auto laneIndex) {
        constexpr int j = decltype(laneIndex)::value;
        offset[v][j] = static_cast<std::uint32_t>(LaneOf<L, j>(floats));
      });
    }
  } else {
    const auto lane = [&](auto laneIndex) {
      constexpr int j = decltype(laneIndex)::value;
      std::size_t base[3], step[3];
      const std::size_t stride[3] = {size * size, size, 1};
      KX_UNROLL for (int k = 0; k < 3; ++k) {
        std::size_t coordinateK = static_cast<std::uint32_t>(LaneOf<L, j>(coordinate[k]));
        if (coordinateK > maxCoordinate) coordinateK = maxCoordinate;
        base[k] = coordinateK * stride[k];
        step[k] = coordinateK < maxCoordinate ? stride[k] : 0;
      }
      const std::size_t origin = base[0] + base[1] + base[2];
      std::size_t second = origin, third = origin;
      KX_UNROLL for (int k = 0; k < 3; ++k) {
        second += step[k] & static_cast<std::size_t>(static_cast<std::int64_t>(LaneOf<L, j>(maskSecond[k])));
        third += step[k] & static_cast<std::size_t>(static_cast<std::int64_t>(LaneOf<L, j>(maskThird[k])));
      }
      offset[0][j] = 3 * origin;
      offset[1][j] = 3 * second;
      offset[2][j] = 3 * third;
      offset[3][j] = 3 * (origin + step[0] + step[1] + step[2]);
    };
    StaticFor<kLanes>(lane);
  }

  // Every vertex adds w x L, also where w is 0, so a NaN or an infinity
  // stored at any vertex of the tetrahedron reaches the result (0 x inf is
  // NaN). A one-point lattice has no second point: the other three vertices
  // lie outside it and are read as an entry of zeros (all its offsets are 0).
  static constexpr float kOutside[3] = {0.0f, 0.0f, 0.0f};
  const float* const outside = n < 2 ? kOutside : lattice;
  const float* const base[4] = {lattice, outside, outside, outside};
  const F weight[4] = {w0, w1, w2, w3};
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    F sum = F::Zero();
    KX_UNROLL for (int v = 0; v < 4; ++v) sum = sum + weight[v] * LoadAtOffsets<L>(base[v] + k, offset[v]);
    c[k] = sum;
  }
}

// ---------------------------------------------------------------- table-A front end
template <class L>
KX_OUTPUT_INLINE void ApplyCurve(F32<L> (&c)[3], const CurveParams& curve) {
  const F32<L> linearScale = LoadSplat<L>(curve.linearScale), linearOffset = LoadSplat<L>(curve.linearOffset);
  const F32<L> quadA = LoadSplat<L>(curve.quadA), quadB = LoadSplat<L>(curve.quadB);
  const F32<L> quadC = LoadSplat<L>(curve.quadC), knee = LoadSplat<L>(curve.knee);
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    const F32<L> x = c[k];
    const F32<L> quadratic = (quadA * x + quadB) * x + quadC;
    const F32<L> linear = linearScale * x + linearOffset;
    c[k] = Blend(linear, quadratic, CompareLessEqual(knee, x));
  }
}

template <class L>
KX_OUTPUT_INLINE void ApplyWhiteBalanceBounded(F32<L> (&c)[3], const WhiteBalanceParams& whiteBalance) {
  const F32<L> ceiling = F32<L>::Splat(65535.0f);
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    c[k] = Min(LoadSplat<L>(whiteBalance.gain[k]) * c[k] + LoadSplat<L>(whiteBalance.offset[k]), ceiling);
  }
}

// V_k = (m[2k] * d0 + m[2k+1] * d1) + c2 with d0 = c0 - c2, d1 = c1 - c2.
template <class L>
KX_OUTPUT_INLINE void ApplyMatrix(F32<L> (&out)[3], const F32<L> (&c)[3], const MatrixParams& matrix) {
  const F32<L> d0 = c[0] - c[2], d1 = c[1] - c[2];
  KX_UNROLL for (int k = 0; k < 3; ++k) {
    out[k] = (LoadSplat<L>(matrix.m[2 * k]) * d0 + LoadSplat<L>(matrix.m[2 * k + 1]) * d1) + c[2];
  }
}

// Saturation compression: moves strongly saturated colours toward the
// second matrix's result. c: the white-balanced channels; v: the primary
// matrix's result, replaced by the compressed one.
template <class L>
KX_OUTPUT_INLINE void ApplySatComp(F32<L> (&v)[3], const F32<L> (&c)[3], const SatCompParams& params,
                                   const MatrixParams& second, F32<L> blackOut) {
  using F = F32<L>;
  const F zero = F::Zero(), one = F::Splat(1.0f);
  const F e0 = v[0] - blackOut, e1 = v[1] - blackOut, e2 = v[2] - blackOut;
  const F total = Max((e0 + e1) + e2, F::Splat(0.0001f));
  const F highest = Max(e0, Max(e1, e2));
  const F lowest = Min(e0, Min(e1, e2));
  const F measure = (((total + highest) - F::Splat(4.0f) * lowest) / total) * F::Splat(0.5f);
  const F remapped = (LoadSplat<L>(params.remapSlope) * measure + LoadSplat<L>(params.remapOffset)) / measure;
  // measure / measure without a second division: 1 for every finite
  // measure, NaN for an infinite one, as the quotient gives.
  const F unchanged = one + (measure - measure);
  const F ratio0 = Blend(unchanged, remapped, CompareLess(LoadSplat<L>(params.threshold), measure));
  const F ratio = Blend(one, ratio0, CompareLess(zero, measure));
  const F weight =
      Max(Min(LoadSplat<L>(params.weightScale) * total + LoadSplat<L>(params.weightOffset), one), zero);
  const F f = (ratio - one) * weight + one;
  const F mix = LoadSplat<L>(params.strength) * (one - f);
  F u[3];
  ApplyMatrix<L>(u, c, second);
  KX_UNROLL for (int k = 0; k < 3; ++k) v[k] = v[k] + mix * (u[k] - v[k]);
}

// F1..F6 for four (or eight) pixels whose samples are already widened to i32.
template <class L, int Key>
KX_OUTPUT_INLINE void FrontEndA(F32<L> (&out)[3], const OutputStageAContext& context, I32<L> plane0, I32<L> diffA,
                                I32<L> diffB) {
  using F = F32<L>;
  const F c0 = ConvertToFloat(plane0), a = ConvertToFloat(diffA), b = ConvertToFloat(diffB);
  const F minusHalf = F::Splat(-0.5f), threeHalves = F::Splat(1.5f);
  const F zero = F::Zero(), ceiling = F::Splat(4095.0f);
  const F common = c0 + a * minusHalf;
  F c[3] = {common + b * threeHalves, common + b * minusHalf, (c0 + a * threeHalves) + b * minusHalf};
  KX_UNROLL for (int k = 0; k < 3; ++k) c[k] = Min(Max(c[k], zero), ceiling);
  ApplyCurve<L>(c, *context.inputCurve);
  if constexpr ((Key & kBodyKeyHighlightRecovery) != 0) {
    ApplyHighlightRecovery<L>(c, *context.highlightParams, *context.whiteBalance);
  } else {
    ApplyWhiteBalanceBounded<L>(c, *context.whiteBalance);
  }
  ApplyMatrix<L>(out, c, *context.colourMatrix);
  if constexpr ((Key & kBodyKeySatComp) != 0) {
    ApplySatComp<L>(out, c, *context.satCompParams, *context.satCompMatrix, LoadSplat<L>(*context.blackLevelOut));
  }
}

template <class L>
KX_OUTPUT_INLINE void LoadRgb4(F32<L> (&c)[3], const Rgb4& block) {
  KX_UNROLL for (int k = 0; k < 3; ++k) c[k] = F32<L>::Load(block.c[k].v);
}
template <class L>
KX_OUTPUT_INLINE void StoreRgb4(Rgb4& block, const F32<L> (&c)[3]) {
  KX_UNROLL for (int k = 0; k < 3; ++k) Store(block.c[k].v, c[k]);
}

}  // namespace output_detail

template <class Lanes>
Rgb4* HighlightRecovery<Lanes>::Apply(Rgb4* result, const Rgb4* input, const HighlightRecoveryParams* params,
                                      const WhiteBalanceParams* whiteBalance) {
  typename Lanes::F32x4 c[3];
  output_detail::LoadRgb4<Lanes>(c, *input);
  output_detail::ApplyHighlightRecovery<Lanes>(c, *params, *whiteBalance);
  output_detail::StoreRgb4<Lanes>(*result, c);
  return result;
}

template <class Lanes>
Rgb4* Lut1D<Lanes>::SampleNearest3(Rgb4* result, const Float4* channel0, const Float4* channel1,
                                   const Float4* channel2, const Float4* scale, const float* table) {
  using F = typename Lanes::F32x4;
  const F s = F::Load(scale->v);
  const Float4* channels[3] = {channel0, channel1, channel2};
  for (int k = 0; k < 3; ++k) {
    Store(result->c[k].v, output_detail::SampleNearest<Lanes>(F::Load(channels[k]->v), s, table));
  }
  return result;
}

template <class Lanes>
Rgb4* Lut1D<Lanes>::SampleLinear3(Rgb4* result, const Float4* channel0, const Float4* channel1,
                                  const Float4* channel2, const Float4* scale, const float* table) {
  using F = typename Lanes::F32x4;
  const F s = F::Load(scale->v);
  const Float4* channels[3] = {channel0, channel1, channel2};
  for (int k = 0; k < 3; ++k) {
    Store(result->c[k].v, output_detail::SampleLinear<Lanes>(F::Load(channels[k]->v), s, table));
  }
  return result;
}

template <class Lanes>
Rgb4* Lut3D<Lanes>::SampleTetrahedral(Rgb4* result, const Rgb4* input, const float* lattice, std::uint32_t n,
                                      const Float4* scale) {
  typename Lanes::F32x4 c[3];
  output_detail::LoadRgb4<Lanes>(c, *input);
  output_detail::SampleTetrahedralLanes<Lanes>(c, lattice, n, Lanes::F32x4::Load(scale->v));
  output_detail::StoreRgb4<Lanes>(*result, c);
  return result;
}

template <class Lanes>
Rgb4* SaturationStep<Lanes>::Apply(Rgb4* result, const Rgb4* input, const Float4* k) {
  typename Lanes::F32x4 c[3];
  output_detail::LoadRgb4<Lanes>(c, *input);
  output_detail::ApplySaturationStep<Lanes>(c, Lanes::F32x4::Load(k->v));
  output_detail::StoreRgb4<Lanes>(*result, c);
  return result;
}

namespace output_detail {
template <bool kLinear, bool kSaturation, bool kLut3D>
struct LutStagesStep {
  const float* table;
  const Float4* k;
  const float* lattice;
  std::uint32_t n;
  const Float4* maxIndex;
  template <class V>
  KX_OUTPUT_INLINE void operator()(F32<V> (&c)[3]) const {
    const F32<V> unit = F32<V>::Splat(1.0f);
    KX_UNROLL for (int channel = 0; channel < 3; ++channel) {
      c[channel] = kLinear ? SampleLinear<V>(c[channel], unit, table) : SampleNearest<V>(c[channel], unit, table);
    }
    if constexpr (kSaturation) ApplySaturationStep<V>(c, LoadSplat<V>(*k));
    if constexpr (kLut3D) SampleTetrahedralLanes<V>(c, lattice, n, LoadSplat<V>(*maxIndex));
  }
};
}  // namespace output_detail

template <class Lanes, bool kLinear, bool kSaturation, bool kLut3D>
void LutStages8(Rgb4* groups, const Float4* scale, const float* table, const Float4* k, const float* lattice,
                std::uint32_t n, const Float4* maxIndex) {
  using W = output_detail::Eight<Lanes>;
  using F4 = typename Lanes::F32x4;
  using F = typename Lanes::F32x8;
  const F s = output_detail::LoadSplat<W>(*scale);
  F c[3];
  KX_UNROLL for (int channel = 0; channel < 3; ++channel) {
    c[channel] = Combine(F4::Load(groups[0].c[channel].v), F4::Load(groups[1].c[channel].v)) * s;
  }
  output_detail::ByRegisterWidth<Lanes>(
      c, output_detail::LutStagesStep<kLinear, kSaturation, kLut3D>{table, k, lattice, n, maxIndex});
  KX_UNROLL for (int channel = 0; channel < 3; ++channel) {
    Store(groups[0].c[channel].v, LowHalf(c[channel]));
    Store(groups[1].c[channel].v, HighHalf(c[channel]));
  }
}

template <class Lanes, int Key>
void ColourFrontEndA(Rgb4* out, const OutputStageAContext* context, const std::uint16_t* plane0,
                     const std::int16_t* diffA, const std::int16_t* diffB) {
  using I16 = typename Lanes::I16x8;
  typename Lanes::F32x4 c[3];
  output_detail::FrontEndA<Lanes, Key>(
      c, *context, ExtendLowToUint32(I16::LoadLow4(reinterpret_cast<const std::int16_t*>(plane0))),
      ExtendLowToInt32(I16::LoadLow4(diffA)), ExtendLowToInt32(I16::LoadLow4(diffB)));
  output_detail::StoreRgb4<Lanes>(*out, c);
}

}  // namespace kestrix
