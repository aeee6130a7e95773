// The 128-bit operations of the x86 lane sets, written once on the SSE 4.1
// intrinsics. It has no include guard on purpose: isa/lane_sse41.h,
// isa/lane_avx.h and isa/lane_avx2.h include it inside their own namespaces,
// so each build gets its own copy, encoded for the instruction set its
// translation unit is compiled for (legacy SSE, or VEX under -mavx and
// -mavx2) with the same results.
#if !defined(KX_X86_LANE_NAMESPACE_OPEN)
#error "include isa/lane_x86_128.h only from a lane-set header, inside its namespace"
#endif

// Wraps the SSE register types in one-member structs, one per element type, so that overload
// resolution on the struct type picks the instruction. Values enter through the static loaders,
// pass by value through free functions and leave through Store or an Extract; no state is kept
// between calls. Comparisons yield lanes of all ones or all zeros, ready to use as masks for And,
// AndNot and Blend. BitCast relabels a register without changing a bit, while the Convert, Extend
// and Pack functions produce new values.
struct F32x4 {
  __m128 v;
  // Unaligned load: source needs no 16-byte alignment, but all 16 bytes must be readable.
  static F32x4 Load(const float* source) { return {_mm_loadu_ps(source)}; }
  static F32x4 Splat(float value) { return {_mm_set1_ps(value)}; }
  static F32x4 Zero() { return {_mm_setzero_ps()}; }
  // The setr form takes lanes in memory order, so l0 lands in the lowest 32 bits, just as Load
  // places source[0].
  static F32x4 Set(float l0, float l1, float l2, float l3) { return {_mm_setr_ps(l0, l1, l2, l3)}; }
};
struct I32x4 {
  __m128i v;
  static I32x4 Load(const std::int32_t* source) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(source))};
  }
  static I32x4 Splat(std::int32_t value) { return {_mm_set1_epi32(value)}; }
  static I32x4 Zero() { return {_mm_setzero_si128()}; }
  static I32x4 Set(std::int32_t l0, std::int32_t l1, std::int32_t l2, std::int32_t l3) {
    return {_mm_setr_epi32(l0, l1, l2, l3)};
  }
};
struct I16x8 {
  __m128i v;
  static I16x8 Load(const std::int16_t* source) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(source))};
  }
  static I16x8 Splat(std::int16_t value) { return {_mm_set1_epi16(value)}; }
  static I16x8 Zero() { return {_mm_setzero_si128()}; }
  // Reads 8 bytes and no more, so it suits a source with just four values left; lanes 4-7 become
  // zero.
  static I16x8 LoadLow4(const std::int16_t* source) {
    return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source))};
  }
};
struct I8x16 {
  __m128i v;
  static I8x16 Load(const std::int8_t* source) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(source))};
  }
  static I8x16 Splat(std::int8_t value) { return {_mm_set1_epi8(value)}; }
  static I8x16 Zero() { return {_mm_setzero_si128()}; }
  // The intrinsic takes its high half first, hence the swapped arguments. Lane 0 is the lowest
  // byte of low: low = 0x0706050403020100 fills lanes 0-7 with 0 to 7.
  static I8x16 FromUint64(std::uint64_t low, std::uint64_t high) {
    return {_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))};
  }
};

// Bits pass through unchanged: F32x4::Splat(1.0f) cast to I32x4 holds 0x3F800000 in each lane. The
// integer structs share __m128i, so between them a plain copy is enough.
template <class To, class From>
  requires(sizeof(To) == 16 && sizeof(From) == 16)
To BitCast(const From& from) {
  // This case must come first: the next branch would hand an __m128 to an intrinsic that takes
  // __m128i, which does not compile.
  if constexpr (std::is_same_v<To, F32x4> && std::is_same_v<From, F32x4>) {
    return from;
  } else if constexpr (std::is_same_v<To, F32x4>) {
    return {_mm_castsi128_ps(from.v)};
  } else if constexpr (std::is_same_v<From, F32x4>) {
    return {_mm_castps_si128(from.v)};
  } else {
    return {from.v};
  }
}

// ---------------------------------------------------------------- F32x4
inline void Store(float* destination, F32x4 a) { _mm_storeu_ps(destination, a.v); }
inline F32x4 operator+(F32x4 a, F32x4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F32x4 operator-(F32x4 a, F32x4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F32x4 operator*(F32x4 a, F32x4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F32x4 operator/(F32x4 a, F32x4 b) { return {_mm_div_ps(a.v, b.v)}; }
// Operand order matters, for Max too: the result is b when either lane is NaN or both are zeros.
// Min(NaN, 1) is 1, but Min(1, NaN) is NaN.
inline F32x4 Min(F32x4 a, F32x4 b) { return {_mm_min_ps(a.v, b.v)}; }
inline F32x4 Max(F32x4 a, F32x4 b) { return {_mm_max_ps(a.v, b.v)}; }
// Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. The mode is part of
// the instruction, so the MXCSR rounding setting has no influence.
inline F32x4 RoundEven(F32x4 a) { return {_mm_round_ps(a.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
inline F32x4 RoundTowardZero(F32x4 a) { return {_mm_round_ps(a.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)}; }
inline F32x4 And(F32x4 a, F32x4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline F32x4 Or(F32x4 a, F32x4 b) { return {_mm_or_ps(a.v, b.v)}; }
inline F32x4 Xor(F32x4 a, F32x4 b) { return {_mm_xor_ps(a.v, b.v)}; }
// The first operand is the inverted one: (~a) & b. Swapping the arguments changes the result.
inline F32x4 AndNot(F32x4 a, F32x4 b) { return {_mm_andnot_ps(a.v, b.v)}; }
// -0.0f has just the sign bit set, so this clears the sign and leaves the other 31 bits alone, for
// zeros, infinities and NaNs as well.
inline F32x4 Abs(F32x4 a) { return AndNot(F32x4::Splat(-0.0f), a); }
// A NaN on either side gives an all-zero lane in all three float comparisons, so an inverted
// CompareLess(a, b) is not the same as CompareLessEqual(b, a).
inline F32x4 CompareLess(F32x4 a, F32x4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline F32x4 CompareEqual(F32x4 a, F32x4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
inline F32x4 CompareLessEqual(F32x4 a, F32x4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
// Takes b where the top bit of the mask lane is set and a where it is clear; the other 31 mask
// bits are ignored.
inline F32x4 Blend(F32x4 a, F32x4 b, F32x4 mask) { return {_mm_blendv_ps(a.v, b.v, mask.v)}; }
// The two consecutive floats at each of four addresses: first[j] = p[j][0],
// second[j] = p[j][1] (two 8-byte loads per register pair and two shuffles
// where lane-by-lane inserts take eight loads).
inline void LoadPairs(const float* p0, const float* p1, const float* p2, const float* p3, F32x4& first,
                      F32x4& second) {
  // Gives low[0], low[1], high[0], high[1]: the first load zeroes the upper 8 bytes, the second
  // fills them.
  const auto pair = [](const float* low, const float* high) {
    const __m128 lowPair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)));
    return _mm_loadh_pi(lowPair, reinterpret_cast<const __m64*>(high));
  };
  const __m128 p01 = pair(p0, p1), p23 = pair(p2, p3);
  // The shuffle takes its two low lanes from p01 and its two high ones from p23. Lanes 0 and 2 of
  // each give p0[0], p1[0], p2[0], p3[0]; the odd lanes below give the [1] elements.
  first = {_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0))};
  second = {_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1))};
}
template <int kLane>
float Extract(F32x4 a) {
  static_assert(kLane >= 0 && kLane < 4);
  if constexpr (kLane == 0) {
    return _mm_cvtss_f32(a.v);
  } else {
    // As an immediate below 4, kLane sets just the selector of result lane 0. The other selectors
    // are 0, and the lanes they fill are not read.
    return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, kLane));
  }
}
// Gives a0 b0 a1 b1; InterleaveHigh gives a2 b2 a3 b3.
inline F32x4 InterleaveLow(F32x4 a, F32x4 b) { return {_mm_unpacklo_ps(a.v, b.v)}; }
inline F32x4 InterleaveHigh(F32x4 a, F32x4 b) { return {_mm_unpackhi_ps(a.v, b.v)}; }
inline void Transpose4(F32x4& r0, F32x4& r1, F32x4& r2, F32x4& r3) {
  // The rows are inputs and outputs at once, so all four unpacks read them before the first write.
  // With rows a to d, t0 is a0 b0 a1 b1 and t1 is c0 d0 c1 d1.
  const __m128 t0 = _mm_unpacklo_ps(r0.v, r1.v);
  const __m128 t1 = _mm_unpacklo_ps(r2.v, r3.v);
  const __m128 t2 = _mm_unpackhi_ps(r0.v, r1.v);
  const __m128 t3 = _mm_unpackhi_ps(r2.v, r3.v);
  r0.v = _mm_movelh_ps(t0, t1);
  // movehl puts the upper half of its second operand in the low lanes, hence t1 before t0: the
  // result is a1 b1 c1 d1.
  r1.v = _mm_movehl_ps(t1, t0);
  r2.v = _mm_movelh_ps(t2, t3);
  r3.v = _mm_movehl_ps(t3, t2);
}

// ---------------------------------------------------------------- I32x4
inline void Store(std::int32_t* destination, I32x4 a) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), a.v);
}
// Lanes wrap modulo 2^32 on overflow, in subtraction and MultiplyLow as well.
inline I32x4 operator+(I32x4 a, I32x4 b) { return {_mm_add_epi32(a.v, b.v)}; }
inline I32x4 operator-(I32x4 a, I32x4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
inline I32x4 MultiplyLow(I32x4 a, I32x4 b) { return {_mm_mullo_epi32(a.v, b.v)}; }
inline I32x4 Min(I32x4 a, I32x4 b) { return {_mm_min_epi32(a.v, b.v)}; }
inline I32x4 Max(I32x4 a, I32x4 b) { return {_mm_max_epi32(a.v, b.v)}; }
inline I32x4 CompareGreater(I32x4 a, I32x4 b) { return {_mm_cmpgt_epi32(a.v, b.v)}; }
inline I32x4 CompareEqual(I32x4 a, I32x4 b) { return {_mm_cmpeq_epi32(a.v, b.v)}; }
template <unsigned kCount>
I32x4 ShiftLeft(I32x4 a) {
  return {_mm_slli_epi32(a.v, kCount)};
}
// Sign bits shift in, so results round toward minus infinity: -5 shifted by 1 is -3, where integer
// division gives -2.
template <unsigned kCount>
I32x4 ShiftRightArithmetic(I32x4 a) {
  return {_mm_srai_epi32(a.v, kCount)};
}
template <unsigned kCount>
I32x4 ShiftRightLogical(I32x4 a) {
  return {_mm_srli_epi32(a.v, kCount)};
}
template <int kLane>
std::int32_t Extract(I32x4 a) {
  static_assert(kLane >= 0 && kLane < 4);
  return _mm_extract_epi32(a.v, kLane);
}
// Lanes 2 * kPair (low 32 bits) and 2 * kPair + 1 (high 32 bits) in one
// general register: one move where two lane extracts would take four.
template <int kPair>
std::uint64_t ExtractPair(I32x4 a) {
  static_assert(kPair == 0 || kPair == 1);
  if constexpr (kPair == 0) {
    // This move and the 64-bit extract below exist only on x86-64 targets.
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(a.v));
  } else {
    return static_cast<std::uint64_t>(_mm_extract_epi64(a.v, 1));
  }
}
inline I32x4 InterleaveLow(I32x4 a, I32x4 b) { return {_mm_unpacklo_epi32(a.v, b.v)}; }
inline I32x4 InterleaveHigh(I32x4 a, I32x4 b) { return {_mm_unpackhi_epi32(a.v, b.v)}; }
// Unlike RoundEven, this follows the MXCSR rounding mode, so ties go to even while the default
// mode is in force. NaN and out-of-range lanes become INT32_MIN, as they do in ConvertTruncate.
inline I32x4 ConvertRoundEven(F32x4 a) { return {_mm_cvtps_epi32(a.v)}; }
inline I32x4 ConvertTruncate(F32x4 a) { return {_mm_cvttps_epi32(a.v)}; }
// Magnitudes above 2^24 may not fit a float exactly: 16777217 becomes 16777216 in the default
// rounding mode.
inline F32x4 ConvertToFloat(I32x4 a) { return {_mm_cvtepi32_ps(a.v)}; }

// ---------------------------------------------------------------- I16x8
inline void Store(std::int16_t* destination, I16x8 a) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), a.v);
}
inline void StoreLow4(std::int16_t* destination, I16x8 a) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(destination), a.v);
}
inline void StoreLow2(std::int16_t* destination, I16x8 a) {
  // Lanes 0 and 1 travel as one 32-bit value; memcpy writes exactly 4 bytes and asks for no 4-byte
  // alignment.
  const std::int32_t low = _mm_cvtsi128_si32(a.v);
  std::memcpy(destination, &low, sizeof low);
}
inline I16x8 operator+(I16x8 a, I16x8 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline I16x8 operator-(I16x8 a, I16x8 b) { return {_mm_sub_epi16(a.v, b.v)}; }
// Clamps to the int16 range instead of wrapping: 30000 + 10000 gives 32767, where operator+ gives
// -25536.
inline I16x8 AddSaturate(I16x8 a, I16x8 b) { return {_mm_adds_epi16(a.v, b.v)}; }
inline I16x8 SubtractSaturate(I16x8 a, I16x8 b) { return {_mm_subs_epi16(a.v, b.v)}; }
inline I16x8 MultiplyLow(I16x8 a, I16x8 b) { return {_mm_mullo_epi16(a.v, b.v)}; }
// The upper 16 bits of the signed 32-bit product, rounded down: 1000 * 1000 gives 15.
inline I16x8 MultiplyHigh(I16x8 a, I16x8 b) { return {_mm_mulhi_epi16(a.v, b.v)}; }
// Computes (a * b + 16384) >> 15: 1000 * 1000 gives 31. The one overflow, -32768 times -32768,
// comes back as -32768.
inline I16x8 MultiplyHighRoundScale(I16x8 a, I16x8 b) { return {_mm_mulhrs_epi16(a.v, b.v)}; }
inline I16x8 Min(I16x8 a, I16x8 b) { return {_mm_min_epi16(a.v, b.v)}; }
inline I16x8 Max(I16x8 a, I16x8 b) { return {_mm_max_epi16(a.v, b.v)}; }
// -32768 has no positive counterpart and stays -32768.
inline I16x8 Abs(I16x8 a) { return {_mm_abs_epi16(a.v)}; }
// Negates a where b is negative, zeroes it where b is zero and keeps it where b is positive.
inline I16x8 Sign(I16x8 a, I16x8 b) { return {_mm_sign_epi16(a.v, b.v)}; }
inline I16x8 CompareGreater(I16x8 a, I16x8 b) { return {_mm_cmpgt_epi16(a.v, b.v)}; }
inline I16x8 CompareEqual(I16x8 a, I16x8 b) { return {_mm_cmpeq_epi16(a.v, b.v)}; }
template <unsigned kCount>
I16x8 ShiftLeft(I16x8 a) {
  return {_mm_slli_epi16(a.v, kCount)};
}
template <unsigned kCount>
I16x8 ShiftRightArithmetic(I16x8 a) {
  return {_mm_srai_epi16(a.v, kCount)};
}
template <unsigned kCount>
I16x8 ShiftRightLogical(I16x8 a) {
  return {_mm_srli_epi16(a.v, kCount)};
}
inline I16x8 PackSaturateInt16(I32x4 a, I32x4 b) { return {_mm_packs_epi32(a.v, b.v)}; }
// Inputs are signed and clamp to 0..65535: -5 gives 0, 70000 gives 65535. The lanes keep the bit
// pattern, so Extract reads 65535 as -1.
inline I16x8 PackSaturateUint16(I32x4 a, I32x4 b) { return {_mm_packus_epi32(a.v, b.v)}; }
template <int kLane>
std::int16_t Extract(I16x8 a) {
  static_assert(kLane >= 0 && kLane < 8);
  // The intrinsic returns the lane zero-extended; the cast restores the sign, turning 0xFFFF into
  // -1.
  return static_cast<std::int16_t>(_mm_extract_epi16(a.v, kLane));
}
inline I16x8 InterleaveLow(I16x8 a, I16x8 b) { return {_mm_unpacklo_epi16(a.v, b.v)}; }
inline I16x8 InterleaveHigh(I16x8 a, I16x8 b) { return {_mm_unpackhi_epi16(a.v, b.v)}; }
inline I32x4 ExtendLowToUint32(I16x8 a) { return {_mm_cvtepu16_epi32(a.v)}; }
// The widening instruction reads the low four lanes, so the upper half is copied down first.
inline I32x4 ExtendHighToUint32(I16x8 a) { return {_mm_cvtepu16_epi32(_mm_unpackhi_epi64(a.v, a.v))}; }
inline I32x4 ExtendLowToInt32(I16x8 a) { return {_mm_cvtepi16_epi32(a.v)}; }
inline I32x4 ExtendHighToInt32(I16x8 a) { return {_mm_cvtepi16_epi32(_mm_unpackhi_epi64(a.v, a.v))}; }
// Lanes 0, 2, 4, 6 then 1, 3, 5, 7; Reinterleave undoes it.
inline I16x8 Deinterleave(I16x8 a) {
  // The control counts bytes, and lane k is bytes 2k and 2k + 1: the pair 4, 5 in second place
  // fetches lane 2.
  return {_mm_shuffle_epi8(a.v, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15))};
}
inline I16x8 Reinterleave(I16x8 a) {
  return {_mm_shuffle_epi8(a.v, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15))};
}
// Lanes 4 kA .. 4 kA + 3 of a, then lanes 4 kB .. 4 kB + 3 of b.
template <int kA, int kB>
I16x8 PickQuads(I16x8 a, I16x8 b) {
  static_assert((kA == 0 || kA == 1) && (kB == 0 || kB == 1));
  if constexpr (kA == 0 && kB == 0) {
    return {_mm_unpacklo_epi64(a.v, b.v)};
  } else if constexpr (kA == 1 && kB == 1) {
    return {_mm_unpackhi_epi64(a.v, b.v)};
  } else if constexpr (kA == 0) {
    // Mask bits 4-7 take those lanes from b, so both quads stay where they were.
    return {_mm_blend_epi16(a.v, b.v, 0xF0)};
  } else {
    // alignr places b above a and drops the lowest 8 bytes, leaving lanes 4-7 of a, then 0-3 of b;
    // hence b comes first.
    return {_mm_alignr_epi8(b.v, a.v, 8)};
  }
}

// ---------------------------------------------------------------- I8x16
inline void Store(std::int8_t* destination, I8x16 a) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), a.v);
}
inline I8x16 operator+(I8x16 a, I8x16 b) { return {_mm_add_epi8(a.v, b.v)}; }
inline I8x16 operator-(I8x16 a, I8x16 b) { return {_mm_sub_epi8(a.v, b.v)}; }
inline I8x16 AddSaturate(I8x16 a, I8x16 b) { return {_mm_adds_epi8(a.v, b.v)}; }
inline I8x16 SubtractSaturate(I8x16 a, I8x16 b) { return {_mm_subs_epi8(a.v, b.v)}; }
// Treats the bytes as 0..255 despite the signed lane type and stops at zero: 5 - 10 gives 0.
inline I8x16 SubtractSaturateUnsigned(I8x16 a, I8x16 b) { return {_mm_subs_epu8(a.v, b.v)}; }
inline I8x16 Abs(I8x16 a) { return {_mm_abs_epi8(a.v)}; }
inline I8x16 Sign(I8x16 a, I8x16 b) { return {_mm_sign_epi8(a.v, b.v)}; }
inline I8x16 CompareGreater(I8x16 a, I8x16 b) { return {_mm_cmpgt_epi8(a.v, b.v)}; }
inline I8x16 CompareEqual(I8x16 a, I8x16 b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
// A control byte with its top bit set yields 0; otherwise its low four bits pick the byte of a, so
// 0x13 picks byte 3.
inline I8x16 Shuffle(I8x16 a, I8x16 control) { return {_mm_shuffle_epi8(a.v, control.v)}; }
inline I8x16 Blend(I8x16 a, I8x16 b, I8x16 mask) { return {_mm_blendv_epi8(a.v, b.v, mask.v)}; }
inline I8x16 PackSaturateInt8(I16x8 a, I16x8 b) { return {_mm_packs_epi16(a.v, b.v)}; }
inline I8x16 PackSaturateUint8(I16x8 a, I16x8 b) { return {_mm_packus_epi16(a.v, b.v)}; }
inline I8x16 InterleaveLow(I8x16 a, I8x16 b) { return {_mm_unpacklo_epi8(a.v, b.v)}; }
inline I8x16 InterleaveHigh(I8x16 a, I8x16 b) { return {_mm_unpackhi_epi8(a.v, b.v)}; }
inline I16x8 ExtendLowToInt16(I8x16 a) { return {_mm_cvtepi8_epi16(a.v)}; }
inline I16x8 ExtendHighToInt16(I8x16 a) { return {_mm_cvtepi8_epi16(_mm_unpackhi_epi64(a.v, a.v))}; }

// Bitwise operations on the integer types.
#define KX_X86_BITWISE(V)                                                     \
  inline V And(V a, V b) { return {_mm_and_si128(a.v, b.v)}; }                  \
  inline V Or(V a, V b) { return {_mm_or_si128(a.v, b.v)}; }                    \
  inline V Xor(V a, V b) { return {_mm_xor_si128(a.v, b.v)}; }                  \
  inline V AndNot(V a, V b) { return {_mm_andnot_si128(a.v, b.v)}; }
KX_X86_BITWISE(I32x4)
KX_X86_BITWISE(I16x8)
KX_X86_BITWISE(I8x16)
#undef KX_X86_BITWISE

template <unsigned kBytes, class V>
V ShiftBytesRight(V a) {
  // The register moves as one 16-byte value with zeros shifted in: {1, 2, 3, 4} as I32x4 with
  // kBytes = 4 becomes {2, 3, 4, 0}. F32x4 holds another register type and needs a BitCast first.
  static_assert(!std::is_same_v<V, F32x4>);
  return {_mm_srli_si128(a.v, kBytes)};
}
template <unsigned kBytes, class V>
V ShiftBytesLeft(V a) {
  static_assert(!std::is_same_v<V, F32x4>);
  return {_mm_slli_si128(a.v, kBytes)};
}

