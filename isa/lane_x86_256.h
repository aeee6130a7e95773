// The 256-bit operations of the AVX and AVX2 lane sets: F32x8 and I32x8, each
// operation lane-wise with the results of its 128-bit counterpart on both
// halves (isa/lane_scalar.h defines them so). Float operations are AVX
// instructions; integer ones are AVX2 instructions under -mavx2 and two
// 128-bit halves under -mavx, which has no 256-bit integer arithmetic. No
// include guard: isa/lane_avx.h and isa/lane_avx2.h include it inside their
// own namespaces, after isa/lane_x86_128.h.
#if !defined(KX_X86_LANE_NAMESPACE_OPEN) || !defined(__AVX__)
#error "include isa/lane_x86_256.h only from isa/lane_avx.h or isa/lane_avx2.h"
#endif

// Overloads the 128-bit function names for 256-bit registers, so a caller can change width by
// changing the type. Combine, LowHalf and HighHalf link the two widths: without AVX2, integer
// arithmetic splits its operands, calls the 128-bit overload on each half and joins the results.
// Loads, stores, casts and bitwise operations need no more than AVX and are shared by both builds.
// Interleaves, two-operand packs and quad picks stay inside each half, whereas Transpose8 and the
// extensions from I16x8 move data across the middle.
struct F32x8 {
  __m256 v;
  static F32x8 Load(const float* source) { return {_mm256_loadu_ps(source)}; }
  static F32x8 Splat(float value) { return {_mm256_set1_ps(value)}; }
  static F32x8 Zero() { return {_mm256_setzero_ps()}; }
  // The four floats at source in both halves (vbroadcastf128).
  static F32x8 Broadcast4(const float* source) { return {_mm256_broadcast_ps(reinterpret_cast<const __m128*>(source))}; }
};
// Loads and splats here need AVX alone, so the struct is the same in both builds; the arithmetic
// on it is chosen further down by __AVX2__.
struct I32x8 {
  __m256i v;
  static I32x8 Load(const std::int32_t* source) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source))};
  }
  static I32x8 Splat(std::int32_t value) { return {_mm256_set1_epi32(value)}; }
  static I32x8 Zero() { return {_mm256_setzero_si256()}; }
};

// Sixteen 16-bit lanes: two I16x8 side by side, lanes 0-7 the low half.
// Every operation works on each half as its 128-bit counterpart does
// (the in-lane behaviour of the AVX2 instructions), also interleaves, packs
// and widenings.
struct I16x16 {
  __m256i v;
  static I16x16 Load(const std::int16_t* source) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source))};
  }
  static I16x16 Splat(std::int16_t value) { return {_mm256_set1_epi16(value)}; }
  static I16x16 Zero() { return {_mm256_setzero_si256()}; }
  // Lanes 0-3 at source twice, then lanes 4-7 twice: two broadcast loads
  // and a blend, no shuffle.
  static I16x16 LoadSpread(const std::int16_t* source) {
    // The doubles are mere 8-byte carriers: they are copied and blended but never computed with,
    // so the four 16-bit values in each keep their bits. All 16 bytes at source must be readable.
    double low, high;
    std::memcpy(&low, source, 8);
    std::memcpy(&high, source + 4, 8);
    // Mask 0xC takes the upper two quads from high. Source values 0 to 7 give 0 1 2 3 0 1 2 3 in
    // the low half and 4 5 6 7 4 5 6 7 in the high half.
    return {_mm256_castpd_si256(_mm256_blend_pd(_mm256_set1_pd(low), _mm256_set1_pd(high), 0xC))};
  }
};

// The size constraint keeps this apart from the 128-bit BitCast. A cast between the two widths
// matches neither and does not compile; use LowHalf, HighHalf or Combine for that.
template <class To, class From>
  requires(sizeof(To) == 32 && sizeof(From) == 32)
To BitCast(const From& from) {
  // Testing for equal types first keeps F32x8 to F32x8 away from the next branch, whose intrinsic
  // takes an integer register.
  if constexpr (std::is_same_v<To, From>) {
    return from;
  } else if constexpr (std::is_same_v<To, F32x8>) {
    return {_mm256_castsi256_ps(from.v)};
  } else if constexpr (std::is_same_v<From, F32x8>) {
    return {_mm256_castps_si256(from.v)};
  } else {
    return {from.v};
  }
}

// Halves: lanes 0-3 are the low half, 4-7 the high half.
inline F32x8 Combine(F32x4 low, F32x4 high) { return {_mm256_insertf128_ps(_mm256_castps128_ps256(low.v), high.v, 1)}; }
// The widening cast leaves the upper half undefined; the insert overwrites all of it, so no
// undefined bits reach the result.
inline I32x8 Combine(I32x4 low, I32x4 high) {
  return {_mm256_insertf128_si256(_mm256_castsi128_si256(low.v), high.v, 1)};
}
inline F32x4 LowHalf(F32x8 a) { return {_mm256_castps256_ps128(a.v)}; }
inline F32x4 HighHalf(F32x8 a) { return {_mm256_extractf128_ps(a.v, 1)}; }
inline I32x4 LowHalf(I32x8 a) { return {_mm256_castsi256_si128(a.v)}; }
// The f128 extract moves integer bits just as well and exists in plain AVX; the i128 form would
// need AVX2.
inline I32x4 HighHalf(I32x8 a) { return {_mm256_extractf128_si256(a.v, 1)}; }
inline I16x16 Combine(I16x8 low, I16x8 high) {
  return {_mm256_insertf128_si256(_mm256_castsi128_si256(low.v), high.v, 1)};
}
inline I16x8 LowHalf(I16x16 a) { return {_mm256_castsi256_si128(a.v)}; }
inline I16x8 HighHalf(I16x16 a) { return {_mm256_extractf128_si256(a.v, 1)}; }

// ---------------------------------------------------------------- F32x8
inline void Store(float* destination, F32x8 a) { _mm256_storeu_ps(destination, a.v); }
inline F32x8 operator+(F32x8 a, F32x8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline F32x8 operator-(F32x8 a, F32x8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline F32x8 operator*(F32x8 a, F32x8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline F32x8 operator/(F32x8 a, F32x8 b) { return {_mm256_div_ps(a.v, b.v)}; }
// As in the 128-bit version, b is the result when either lane is NaN or both are zeros, so the
// operands of Min and Max do not commute.
inline F32x8 Min(F32x8 a, F32x8 b) { return {_mm256_min_ps(a.v, b.v)}; }
inline F32x8 Max(F32x8 a, F32x8 b) { return {_mm256_max_ps(a.v, b.v)}; }
inline F32x8 RoundEven(F32x8 a) { return {_mm256_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
inline F32x8 RoundTowardZero(F32x8 a) { return {_mm256_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)}; }
inline F32x8 And(F32x8 a, F32x8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline F32x8 Or(F32x8 a, F32x8 b) { return {_mm256_or_ps(a.v, b.v)}; }
inline F32x8 Xor(F32x8 a, F32x8 b) { return {_mm256_xor_ps(a.v, b.v)}; }
inline F32x8 AndNot(F32x8 a, F32x8 b) { return {_mm256_andnot_ps(a.v, b.v)}; }
inline F32x8 Abs(F32x8 a) { return AndNot(F32x8::Splat(-0.0f), a); }
// The predicates of cmpltps, cmpeqps and cmpleps.
inline F32x8 CompareLess(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OS)}; }
// A NaN on either side compares false in all three predicates. They differ in the exception flag:
// a quiet NaN raises invalid in the LT and LE forms, but not in this one.
inline F32x8 CompareEqual(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
inline F32x8 CompareLessEqual(F32x8 a, F32x8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)}; }
// Only the sign bit of each mask lane decides: set takes b, clear takes a.
inline F32x8 Blend(F32x8 a, F32x8 b, F32x8 mask) { return {_mm256_blendv_ps(a.v, b.v, mask.v)}; }
// Follows the MXCSR rounding mode, to even by default: 2.5 gives 2 and 3.5 gives 4. NaN and
// out-of-range lanes become INT32_MIN, as in ConvertTruncate.
inline I32x8 ConvertRoundEven(F32x8 a) { return {_mm256_cvtps_epi32(a.v)}; }
inline I32x8 ConvertTruncate(F32x8 a) { return {_mm256_cvttps_epi32(a.v)}; }
inline F32x8 ConvertToFloat(I32x8 a) { return {_mm256_cvtepi32_ps(a.v)}; }

// Transposes the 8 x 8 matrix whose rows are r[0..7].
inline void Transpose8(F32x8 (&r)[8]) {
  // The rows are overwritten in place at the end, so all eight are read here first. Writing rc for
  // row r, column c, t0 is 00 10 01 11 in the low half and 04 14 05 15 in the high half; t1 holds
  // columns 2, 3, 6 and 7 likewise.
  const __m256 t0 = _mm256_unpacklo_ps(r[0].v, r[1].v), t1 = _mm256_unpackhi_ps(r[0].v, r[1].v);
  const __m256 t2 = _mm256_unpacklo_ps(r[2].v, r[3].v), t3 = _mm256_unpackhi_ps(r[2].v, r[3].v);
  const __m256 t4 = _mm256_unpacklo_ps(r[4].v, r[5].v), t5 = _mm256_unpackhi_ps(r[4].v, r[5].v);
  const __m256 t6 = _mm256_unpacklo_ps(r[6].v, r[7].v), t7 = _mm256_unpackhi_ps(r[6].v, r[7].v);
  // s_k: columns k and 4 + k of rows 0-3 (s0-s3) or rows 4-7 (s4-s7).
  const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  // Within each half, 0x44 joins the low two lanes of both operands and 0xEE the high two. So s2
  // is 02 12 22 32, then 06 16 26 36.
  const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  // 0x20 joins the low halves of both operands: 00 10 20 30 from s0 and 40 50 60 70 from s4 make
  // column 0.
  r[0].v = _mm256_permute2f128_ps(s0, s4, 0x20);
  r[1].v = _mm256_permute2f128_ps(s1, s5, 0x20);
  r[2].v = _mm256_permute2f128_ps(s2, s6, 0x20);
  r[3].v = _mm256_permute2f128_ps(s3, s7, 0x20);
  // 0x31 joins the high halves, which hold columns 4 to 7.
  r[4].v = _mm256_permute2f128_ps(s0, s4, 0x31);
  r[5].v = _mm256_permute2f128_ps(s1, s5, 0x31);
  r[6].v = _mm256_permute2f128_ps(s2, s6, 0x31);
  r[7].v = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// ---------------------------------------------------------------- I32x8
inline void Store(std::int32_t* destination, I32x8 a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), a.v);
}
// Plain AVX has 256-bit bitwise instructions for float registers only. They do not interpret the
// bits, so the detour through F32x8 is exact for any integer.
inline I32x8 And(I32x8 a, I32x8 b) { return BitCast<I32x8>(And(BitCast<F32x8>(a), BitCast<F32x8>(b))); }
inline I32x8 Or(I32x8 a, I32x8 b) { return BitCast<I32x8>(Or(BitCast<F32x8>(a), BitCast<F32x8>(b))); }
inline I32x8 Xor(I32x8 a, I32x8 b) { return BitCast<I32x8>(Xor(BitCast<F32x8>(a), BitCast<F32x8>(b))); }
inline I32x8 AndNot(I32x8 a, I32x8 b) { return BitCast<I32x8>(AndNot(BitCast<F32x8>(a), BitCast<F32x8>(b))); }

#if defined(__AVX2__)
// Lanes wrap modulo 2^32 on overflow; there is no saturating form for 32-bit lanes here.
inline I32x8 operator+(I32x8 a, I32x8 b) { return {_mm256_add_epi32(a.v, b.v)}; }
inline I32x8 operator-(I32x8 a, I32x8 b) { return {_mm256_sub_epi32(a.v, b.v)}; }
inline I32x8 MultiplyLow(I32x8 a, I32x8 b) { return {_mm256_mullo_epi32(a.v, b.v)}; }
inline I32x8 Min(I32x8 a, I32x8 b) { return {_mm256_min_epi32(a.v, b.v)}; }
inline I32x8 Max(I32x8 a, I32x8 b) { return {_mm256_max_epi32(a.v, b.v)}; }
// The comparison is signed: 0x80000000 counts as the smallest value. True lanes are all ones, that
// is -1.
inline I32x8 CompareGreater(I32x8 a, I32x8 b) { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
inline I32x8 CompareEqual(I32x8 a, I32x8 b) { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
template <unsigned kCount>
I32x8 ShiftLeft(I32x8 a) {
  return {_mm256_slli_epi32(a.v, kCount)};
}
// Fills with copies of the sign bit, while ShiftRightLogical fills with zeros: -16 shifted by 28
// gives -1 here and 15 there.
template <unsigned kCount>
I32x8 ShiftRightArithmetic(I32x8 a) {
  return {_mm256_srai_epi32(a.v, kCount)};
}
template <unsigned kCount>
I32x8 ShiftRightLogical(I32x8 a) {
  return {_mm256_srli_epi32(a.v, kCount)};
}
// Widens all eight lanes in order, with lanes 4-7 moving to the high half. The unsigned form below
// turns 0xFFFF into 65535, where this one gives -1.
inline I32x8 ExtendToInt32(I16x8 a) { return {_mm256_cvtepi16_epi32(a.v)}; }
inline I32x8 ExtendToUint32(I16x8 a) { return {_mm256_cvtepu16_epi32(a.v)}; }

inline I16x16 operator+(I16x16 a, I16x16 b) { return {_mm256_add_epi16(a.v, b.v)}; }
inline I16x16 operator-(I16x16 a, I16x16 b) { return {_mm256_sub_epi16(a.v, b.v)}; }
inline I16x16 AddSaturate(I16x16 a, I16x16 b) { return {_mm256_adds_epi16(a.v, b.v)}; }
inline I16x16 SubtractSaturate(I16x16 a, I16x16 b) { return {_mm256_subs_epi16(a.v, b.v)}; }
inline I16x16 MultiplyLow(I16x16 a, I16x16 b) { return {_mm256_mullo_epi16(a.v, b.v)}; }
// Together with MultiplyLow this yields the full product: 1000 * 1000 is 15 * 65536 + 16960, with
// 15 from here and the bits of 16960 from there. Interleaving low with high results then forms
// 32-bit products.
inline I16x16 MultiplyHigh(I16x16 a, I16x16 b) { return {_mm256_mulhi_epi16(a.v, b.v)}; }
inline I16x16 Min(I16x16 a, I16x16 b) { return {_mm256_min_epi16(a.v, b.v)}; }
inline I16x16 Max(I16x16 a, I16x16 b) { return {_mm256_max_epi16(a.v, b.v)}; }
// -32768 stays -32768, since its positive value does not fit the lane.
inline I16x16 Abs(I16x16 a) { return {_mm256_abs_epi16(a.v)}; }
template <unsigned kCount>
I16x16 ShiftLeft(I16x16 a) {
  return {_mm256_slli_epi16(a.v, kCount)};
}
template <unsigned kCount>
I16x16 ShiftRightArithmetic(I16x16 a) {
  return {_mm256_srai_epi16(a.v, kCount)};
}
// Takes lanes 0-3 of a and b for the low half and lanes 8-11 for the high half; InterleaveHigh
// takes 4-7 and 12-15.
inline I16x16 InterleaveLow(I16x16 a, I16x16 b) { return {_mm256_unpacklo_epi16(a.v, b.v)}; }
inline I16x16 InterleaveHigh(I16x16 a, I16x16 b) { return {_mm256_unpackhi_epi16(a.v, b.v)}; }
// The result is a0-a3, b0-b3 in the low half and a4-a7, b4-b7 in the high half. That order exactly
// undoes the pair ExtendLowToInt32 and ExtendHighToInt32: packing their two results gives back the
// original lanes.
inline I16x16 PackSaturateInt16(I32x8 a, I32x8 b) { return {_mm256_packs_epi32(a.v, b.v)}; }
// Interleaving a with itself puts each value in the upper 16 bits of a 32-bit lane, and the
// arithmetic shift brings it down with its sign: 0xFFFE becomes 0xFFFEFFFE, then -2. The source
// lanes are 0-3 and 8-11.
inline I32x8 ExtendLowToInt32(I16x16 a) { return {_mm256_srai_epi32(_mm256_unpacklo_epi16(a.v, a.v), 16)}; }
inline I32x8 ExtendHighToInt32(I16x16 a) { return {_mm256_srai_epi32(_mm256_unpackhi_epi16(a.v, a.v), 16)}; }
inline I16x16 Deinterleave(I16x16 a) {
  // The byte shuffle indexes within each 16-byte half, so the 128-bit pattern appears twice.
  return {_mm256_shuffle_epi8(a.v, _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5,
                                                    8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15))};
}
inline I16x16 Reinterleave(I16x16 a) {
  return {_mm256_shuffle_epi8(a.v, _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9,
                                                    2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15))};
}
template <int kA, int kB>
I16x16 PickQuads(I16x16 a, I16x16 b) {
  static_assert((kA == 0 || kA == 1) && (kB == 0 || kB == 1));
  if constexpr (kA == 0 && kB == 0) {
    return {_mm256_unpacklo_epi64(a.v, b.v)};
  } else if constexpr (kA == 1 && kB == 1) {
    return {_mm256_unpackhi_epi64(a.v, b.v)};
  } else if constexpr (kA == 0) {
    // Here the mask counts 32-bit lanes: 0xCC takes lanes 2, 3, 6 and 7 from b, the upper quad of
    // each half.
    return {_mm256_blend_epi32(a.v, b.v, 0xCC)};
  } else {
    // Works per half: lanes 4-7 of a, then 0-3 of b, in the low half; lanes 12-15 of a, then 8-11
    // of b, in the high half.
    return {_mm256_alignr_epi8(b.v, a.v, 8)};
  }
}
#else
// Without AVX2 each integer operation runs on the two 128-bit halves.
#define KX_X86_BY_HALVES(name, op)                                          \
  inline I32x8 name(I32x8 a, I32x8 b) {                                     \
    return Combine(op(LowHalf(a), LowHalf(b)), op(HighHalf(a), HighHalf(b))); \
  }
inline I32x8 operator+(I32x8 a, I32x8 b) { return Combine(LowHalf(a) + LowHalf(b), HighHalf(a) + HighHalf(b)); }
inline I32x8 operator-(I32x8 a, I32x8 b) { return Combine(LowHalf(a) - LowHalf(b), HighHalf(a) - HighHalf(b)); }
// The halves are I32x4, so the inner call resolves to the 128-bit overload of the same name and
// does not recurse.
KX_X86_BY_HALVES(MultiplyLow, MultiplyLow)
KX_X86_BY_HALVES(Min, Min)
KX_X86_BY_HALVES(Max, Max)
KX_X86_BY_HALVES(CompareGreater, CompareGreater)
KX_X86_BY_HALVES(CompareEqual, CompareEqual)
#undef KX_X86_BY_HALVES
template <unsigned kCount>
I32x8 ShiftLeft(I32x8 a) {
  return Combine(ShiftLeft<kCount>(LowHalf(a)), ShiftLeft<kCount>(HighHalf(a)));
}
template <unsigned kCount>
I32x8 ShiftRightArithmetic(I32x8 a) {
  return Combine(ShiftRightArithmetic<kCount>(LowHalf(a)), ShiftRightArithmetic<kCount>(HighHalf(a)));
}
template <unsigned kCount>
I32x8 ShiftRightLogical(I32x8 a) {
  return Combine(ShiftRightLogical<kCount>(LowHalf(a)), ShiftRightLogical<kCount>(HighHalf(a)));
}
// Puts source lanes 0-3 in the low half and 4-7 in the high half, the same order as the AVX2
// instruction.
inline I32x8 ExtendToInt32(I16x8 a) { return Combine(ExtendLowToInt32(a), ExtendHighToInt32(a)); }
inline I32x8 ExtendToUint32(I16x8 a) { return Combine(ExtendLowToUint32(a), ExtendHighToUint32(a)); }

// One name serves as both the function defined and the function called; the I16x8 arguments select
// the 128-bit overload.
#define KX_X86_BY_HALVES_16(name)                                                          \
  inline I16x16 name(I16x16 a, I16x16 b) {                                                 \
    return Combine(name(LowHalf(a), LowHalf(b)), name(HighHalf(a), HighHalf(b)));            \
  }
inline I16x16 operator+(I16x16 a, I16x16 b) { return Combine(LowHalf(a) + LowHalf(b), HighHalf(a) + HighHalf(b)); }
inline I16x16 operator-(I16x16 a, I16x16 b) { return Combine(LowHalf(a) - LowHalf(b), HighHalf(a) - HighHalf(b)); }
KX_X86_BY_HALVES_16(AddSaturate)
KX_X86_BY_HALVES_16(SubtractSaturate)
KX_X86_BY_HALVES_16(MultiplyLow)
KX_X86_BY_HALVES_16(MultiplyHigh)
KX_X86_BY_HALVES_16(Min)
KX_X86_BY_HALVES_16(Max)
KX_X86_BY_HALVES_16(InterleaveLow)
KX_X86_BY_HALVES_16(InterleaveHigh)
#undef KX_X86_BY_HALVES_16
inline I16x16 Abs(I16x16 a) { return Combine(Abs(LowHalf(a)), Abs(HighHalf(a))); }
template <unsigned kCount>
I16x16 ShiftLeft(I16x16 a) {
  return Combine(ShiftLeft<kCount>(LowHalf(a)), ShiftLeft<kCount>(HighHalf(a)));
}
template <unsigned kCount>
I16x16 ShiftRightArithmetic(I16x16 a) {
  return Combine(ShiftRightArithmetic<kCount>(LowHalf(a)), ShiftRightArithmetic<kCount>(HighHalf(a)));
}
// Pairs low half with low half and high with high, which reproduces the in-half order of the AVX2
// pack. Packing LowHalf(a) with HighHalf(a) first would give a different lane order.
inline I16x16 PackSaturateInt16(I32x8 a, I32x8 b) {
  return Combine(PackSaturateInt16(LowHalf(a), LowHalf(b)), PackSaturateInt16(HighHalf(a), HighHalf(b)));
}
inline I32x8 ExtendLowToInt32(I16x16 a) { return Combine(ExtendLowToInt32(LowHalf(a)), ExtendLowToInt32(HighHalf(a))); }
// Reads source lanes 4-7 and 12-15, the upper quad of each half, not lanes 8-15.
inline I32x8 ExtendHighToInt32(I16x16 a) {
  return Combine(ExtendHighToInt32(LowHalf(a)), ExtendHighToInt32(HighHalf(a)));
}
// Sorts each half by itself: lanes 0 2 4 6 1 3 5 7, then 8 10 12 14 9 11 13 15. Reinterleave
// restores the order.
inline I16x16 Deinterleave(I16x16 a) { return Combine(Deinterleave(LowHalf(a)), Deinterleave(HighHalf(a))); }
inline I16x16 Reinterleave(I16x16 a) { return Combine(Reinterleave(LowHalf(a)), Reinterleave(HighHalf(a))); }
template <int kA, int kB>
I16x16 PickQuads(I16x16 a, I16x16 b) {
  return Combine(PickQuads<kA, kB>(LowHalf(a), LowHalf(b)), PickQuads<kA, kB>(HighHalf(a), HighHalf(b)));
}
#endif
// The 256-bit integer store is an AVX instruction, so one definition serves both builds.
inline void Store(std::int16_t* destination, I16x16 a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), a.v);
}

// Eight 32-bit lanes saturated to eight 16-bit lanes in lane order (the
// 128-bit packs of both halves, so no cross-lane fix-up is needed).
inline I16x8 PackSaturateInt16(I32x8 a) { return PackSaturateInt16(LowHalf(a), HighHalf(a)); }
// Negative lanes become 0 and those above 65535 become 65535, kept as a bit pattern in signed
// lanes.
inline I16x8 PackSaturateUint16(I32x8 a) { return PackSaturateUint16(LowHalf(a), HighHalf(a)); }
