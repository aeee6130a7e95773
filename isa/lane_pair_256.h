// The eight-lane types F32x8 and I32x8 (and the sixteen-lane I16x16) of the
// SSE 4.1 lane set, each a pair of 128-bit registers (low half = lanes 0-3, high half = lanes 4-7) with the
// operations of isa/lane_x86_256.h: every operation is its 128-bit
// counterpart on both halves, so kernels written once against the eight-lane
// interface give SSE 4.1 two instructions where AVX has one, and the same
// bits. No include guard: isa/lane_sse41.h includes it inside its namespace,
// after isa/lane_x86_128.h.
#if !defined(KX_X86_LANE_NAMESPACE_OPEN) || defined(__AVX__)
#error "include isa/lane_pair_256.h only from isa/lane_sse41.h"
#endif

// Member order is part of the contract: low comes first, so the brace lists below fill the halves
// in lane order and a byte copy of the whole object shows lanes 0-7 in sequence.
struct F32x8 {
  F32x4 low, high;
  // The source must hold eight floats; the high half starts four floats, or 16 bytes, further on.
  static F32x8 Load(const float* source) { return {F32x4::Load(source), F32x4::Load(source + 4)}; }
  static F32x8 Splat(float value) {
    const F32x4 half = F32x4::Splat(value);
    return {half, half};
  }
  static F32x8 Zero() { return {F32x4::Zero(), F32x4::Zero()}; }
  // The four floats at source in both halves.
  static F32x8 Broadcast4(const float* source) {
    // Reads only 16 bytes, so a source of four floats is enough.
    const F32x4 half = F32x4::Load(source);
    return {half, half};
  }
};
struct I32x8 {
  I32x4 low, high;
  static I32x8 Load(const std::int32_t* source) { return {I32x4::Load(source), I32x4::Load(source + 4)}; }
  static I32x8 Splat(std::int32_t value) {
    const I32x4 half = I32x4::Splat(value);
    return {half, half};
  }
  static I32x8 Zero() { return {I32x4::Zero(), I32x4::Zero()}; }
};

// Sixteen 16-bit lanes as two I16x8, each operation on both halves (so
// interleaves, packs and widenings act within each half).
struct I16x16 {
  I16x8 low, high;
  // The offset counts 16-bit lanes, so the high half starts 16 bytes after the low one.
  static I16x16 Load(const std::int16_t* source) { return {I16x8::Load(source), I16x8::Load(source + 8)}; }
  static I16x16 Splat(std::int16_t value) {
    const I16x8 half = I16x8::Splat(value);
    return {half, half};
  }
  static I16x16 Zero() { return {I16x8::Zero(), I16x8::Zero()}; }
  // Lanes 0-3 at source twice, then lanes 4-7 twice.
  static I16x16 LoadSpread(const std::int16_t* source) {
    // Each double is only an 8-byte carrier for four 16-bit lanes, and no arithmetic touches it.
    // Copying with memcpy avoids alignment and aliasing demands on source. For source lanes 0 to 7
    // the result is 0 1 2 3 0 1 2 3 in the low half and 4 5 6 7 4 5 6 7 in the high half.
    double low, high;
    std::memcpy(&low, source, 8);
    std::memcpy(&high, source + 4, 8);
    return {{_mm_castpd_si128(_mm_set1_pd(low))}, {_mm_castpd_si128(_mm_set1_pd(high))}};
  }
};

// The size constraint limits this overload to the pair types, leaving 16-byte operands to the
// BitCast of the 128-bit lane set.
template <class To, class From>
  requires(sizeof(To) == 32 && sizeof(From) == 32)
To BitCast(const From& from) {
  using Half = decltype(To::low);
  // Half is a 16-byte register type, so these calls fail the constraint above and reach the
  // 128-bit BitCast instead of recursing. The cast therefore never mixes bits between halves.
  return {BitCast<Half>(from.low), BitCast<Half>(from.high)};
}

inline F32x8 Combine(F32x4 low, F32x4 high) { return {low, high}; }
inline I32x8 Combine(I32x4 low, I32x4 high) { return {low, high}; }
inline F32x4 LowHalf(const F32x8& a) { return a.low; }
inline F32x4 HighHalf(const F32x8& a) { return a.high; }
inline I32x4 LowHalf(const I32x8& a) { return a.low; }
inline I32x4 HighHalf(const I32x8& a) { return a.high; }
inline I16x16 Combine(I16x8 low, I16x8 high) { return {low, high}; }
inline I16x8 LowHalf(const I16x16& a) { return a.low; }
inline I16x8 HighHalf(const I16x16& a) { return a.high; }

// Transposes the 8 x 8 matrix whose rows are r[0..7]: each 4 x 4 block in
// place, the two off-diagonal blocks swapped.
inline void Transpose8(F32x8 (&r)[8]) {
  // After these four calls every block is transposed where it stands, but the upper right and
  // lower left blocks still sit in each other's place.
  Transpose4(r[0].low, r[1].low, r[2].low, r[3].low);
  Transpose4(r[0].high, r[1].high, r[2].high, r[3].high);
  Transpose4(r[4].low, r[5].low, r[6].low, r[7].low);
  Transpose4(r[4].high, r[5].high, r[6].high, r[7].high);
  // Moves the off-diagonal blocks to their final place. Row 1, lane 6 starts in r[1].high lane 2,
  // goes to r[2].high lane 1 in the block step, and this exchange puts it in r[6].low lane 1,
  // which is row 6, lane 1.
  std::swap(r[0].high, r[4].low);
  std::swap(r[1].high, r[5].low);
  std::swap(r[2].high, r[6].low);
  std::swap(r[3].high, r[7].low);
}

// R and A are separate parameters because conversions and widenings return another type than they
// take. The 128-bit function of the same name must be declared before the macro is used.
#define KX_PAIR_1(R, name, A) \
  inline R name(const A& a) { return {name(a.low), name(a.high)}; }
// Both operands are split the same way, so a low half never meets a high half.
#define KX_PAIR_2(R, name, A) \
  inline R name(const A& a, const A& b) { return {name(a.low, b.low), name(a.high, b.high)}; }
#define KX_PAIR_OPERATOR(V, op) \
  inline V operator op(const V& a, const V& b) { return {a.low op b.low, a.high op b.high}; }

// ---------------------------------------------------------------- F32x8
inline void Store(float* destination, const F32x8& a) {
  // The low half goes to the lower address, mirroring Load, so a store followed by a load restores
  // the lane order.
  Store(destination, a.low);
  Store(destination + 4, a.high);
}
KX_PAIR_OPERATOR(F32x8, +)
KX_PAIR_OPERATOR(F32x8, -)
KX_PAIR_OPERATOR(F32x8, *)
KX_PAIR_OPERATOR(F32x8, /)
KX_PAIR_2(F32x8, Min, F32x8)
KX_PAIR_2(F32x8, Max, F32x8)
KX_PAIR_1(F32x8, RoundEven, F32x8)
KX_PAIR_1(F32x8, RoundTowardZero, F32x8)
KX_PAIR_2(F32x8, And, F32x8)
KX_PAIR_2(F32x8, Or, F32x8)
KX_PAIR_2(F32x8, Xor, F32x8)
KX_PAIR_2(F32x8, AndNot, F32x8)
KX_PAIR_1(F32x8, Abs, F32x8)
KX_PAIR_2(F32x8, CompareLess, F32x8)
KX_PAIR_2(F32x8, CompareEqual, F32x8)
KX_PAIR_2(F32x8, CompareLessEqual, F32x8)
inline F32x8 Blend(const F32x8& a, const F32x8& b, const F32x8& mask) {
  // The mask is split like the operands, so lane 5 of the result is decided by lane 1 of
  // mask.high.
  return {Blend(a.low, b.low, mask.low), Blend(a.high, b.high, mask.high)};
}
KX_PAIR_1(I32x8, ConvertRoundEven, F32x8)
KX_PAIR_1(I32x8, ConvertTruncate, F32x8)
KX_PAIR_1(F32x8, ConvertToFloat, I32x8)

// ---------------------------------------------------------------- I32x8
inline void Store(std::int32_t* destination, const I32x8& a) {
  Store(destination, a.low);
  Store(destination + 4, a.high);
}
KX_PAIR_OPERATOR(I32x8, +)
KX_PAIR_OPERATOR(I32x8, -)
KX_PAIR_2(I32x8, MultiplyLow, I32x8)
KX_PAIR_2(I32x8, Min, I32x8)
KX_PAIR_2(I32x8, Max, I32x8)
KX_PAIR_2(I32x8, And, I32x8)
KX_PAIR_2(I32x8, Or, I32x8)
KX_PAIR_2(I32x8, Xor, I32x8)
KX_PAIR_2(I32x8, AndNot, I32x8)
KX_PAIR_2(I32x8, CompareGreater, I32x8)
KX_PAIR_2(I32x8, CompareEqual, I32x8)
template <unsigned kCount>
I32x8 ShiftLeft(const I32x8& a) {
  // The count is handed on unchanged, so counts at or beyond the lane width behave as the 128-bit
  // shift defines them.
  return {ShiftLeft<kCount>(a.low), ShiftLeft<kCount>(a.high)};
}
template <unsigned kCount>
I32x8 ShiftRightArithmetic(const I32x8& a) {
  return {ShiftRightArithmetic<kCount>(a.low), ShiftRightArithmetic<kCount>(a.high)};
}
template <unsigned kCount>
I32x8 ShiftRightLogical(const I32x8& a) {
  return {ShiftRightLogical<kCount>(a.low), ShiftRightLogical<kCount>(a.high)};
}
// Widening doubles the size, so one 128-bit input fills both halves: lanes 0-3 go to low and lanes
// 4-7 to high.
inline I32x8 ExtendToInt32(I16x8 a) { return {ExtendLowToInt32(a), ExtendHighToInt32(a)}; }
inline I32x8 ExtendToUint32(I16x8 a) { return {ExtendLowToUint32(a), ExtendHighToUint32(a)}; }
// A single 128-bit pack of low and high already gives lanes 0-7 in order, with no permutation
// afterwards.
inline I16x8 PackSaturateInt16(const I32x8& a) { return PackSaturateInt16(a.low, a.high); }
inline I16x8 PackSaturateUint16(const I32x8& a) { return PackSaturateUint16(a.low, a.high); }

// ---------------------------------------------------------------- I16x16
inline void Store(std::int16_t* destination, const I16x16& a) {
  Store(destination, a.low);
  Store(destination + 8, a.high);
}
KX_PAIR_OPERATOR(I16x16, +)
KX_PAIR_OPERATOR(I16x16, -)
KX_PAIR_2(I16x16, AddSaturate, I16x16)
KX_PAIR_2(I16x16, SubtractSaturate, I16x16)
KX_PAIR_2(I16x16, MultiplyLow, I16x16)
KX_PAIR_2(I16x16, MultiplyHigh, I16x16)
KX_PAIR_2(I16x16, Min, I16x16)
KX_PAIR_2(I16x16, Max, I16x16)
KX_PAIR_1(I16x16, Abs, I16x16)
KX_PAIR_2(I16x16, InterleaveLow, I16x16)
KX_PAIR_2(I16x16, InterleaveHigh, I16x16)
template <unsigned kCount>
I16x16 ShiftLeft(const I16x16& a) {
  return {ShiftLeft<kCount>(a.low), ShiftLeft<kCount>(a.high)};
}
template <unsigned kCount>
I16x16 ShiftRightArithmetic(const I16x16& a) {
  return {ShiftRightArithmetic<kCount>(a.low), ShiftRightArithmetic<kCount>(a.high)};
}
inline I16x16 PackSaturateInt16(const I32x8& a, const I32x8& b) {
  // Packs within each half, so the order is a 0-3, b 0-3, a 4-7, b 4-7. Callers that expect all of
  // a before all of b would get the middle two groups exchanged.
  return {PackSaturateInt16(a.low, b.low), PackSaturateInt16(a.high, b.high)};
}
// The low form widens lanes 0-3 and 8-11, not 0-7, and the high form widens lanes 4-7 and 12-15.
KX_PAIR_1(I32x8, ExtendLowToInt32, I16x16)
KX_PAIR_1(I32x8, ExtendHighToInt32, I16x16)
KX_PAIR_1(I16x16, Deinterleave, I16x16)
KX_PAIR_1(I16x16, Reinterleave, I16x16)
template <int kA, int kB>
I16x16 PickQuads(const I16x16& a, const I16x16& b) {
  // The selection applies to each half: PickQuads<1, 0> gives lanes 4-7 of a, 0-3 of b, 12-15 of
  // a, then 8-11 of b.
  return {PickQuads<kA, kB>(a.low, b.low), PickQuads<kA, kB>(a.high, b.high)};
}

#undef KX_PAIR_1
#undef KX_PAIR_2
#undef KX_PAIR_OPERATOR
