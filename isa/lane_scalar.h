/*
 * Models vector registers as arrays and computes each operation with ordinary C++ on one lane at a
 * time. A shared base supplies loading, splatting and the lane-wise Map, and most 128-bit
 * operations pass Map a function from sse_semantics or a small lambda. The 256-bit types mostly
 * split their operands with LowHalf and HighHalf, call the 128-bit operation on each part and join
 * the results with Combine, so a change to a 128-bit operation carries over to its wide form.
 * Bitwise operations, casts and byte shifts work on the raw storage instead. Since the wide
 * functions are mostly not templates, their 128-bit counterparts have to be declared earlier in
 * the file.
 */
#pragma once
// The scalar lane set: 128-bit (and 256-bit) vectors as plain arrays, every operation
// computed lane by lane with the exact semantics of the SSE instruction it
// stands for (isa/sse_semantics.h). Kernel templates instantiated with
// scalar::Lanes are the reference that the vector builds are tested against.
//
// The operation set and its argument order mirror isa/lane_sse41.h.
//
// Include it only from baseline translation units (never from *_sse41.cpp or
// *_avx2.cpp files): its inline functions would otherwise be compiled with a
// wider instruction set and the linker could keep that copy for everyone.
#if defined(__SSE4_1__)
#error "isa/lane_scalar.h belongs in baseline translation units"
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "isa/lane_sets.h"
#include "isa/sse_semantics.h"

namespace kestrix::scalar {

namespace ss = kestrix::sse_semantics;

// Derived is the concrete lane type itself, so the inherited functions return that type and not
// the base. The array is the only data member; the copies and casts below rely on the object being
// exactly its lanes, without padding.
template <class T, int N, class Derived>
struct LaneArray {
  T lane[N];

  static Derived Load(const T* source) {
    Derived r;
    // Copies the full width byte for byte, so source needs no alignment but must hold N elements.
    std::memcpy(r.lane, source, sizeof r.lane);
    return r;
  }
  static Derived Splat(T value) {
    Derived r;
    for (int i = 0; i < N; ++i) r.lane[i] = value;
    return r;
  }
  static Derived Zero() { return Splat(T{0}); }

  // Being friends defined in the class, both Map forms are found only through the type of their
  // arguments. The result of op is converted to T, so an op that returns int is narrowed on
  // assignment.
  template <class Op>
  friend Derived Map(const Derived& a, const Derived& b, Op op) {
    // Starts uninitialised, which is fine because the loop writes every lane. A separate result
    // also leaves the operands unchanged.
    Derived r;
    for (int i = 0; i < N; ++i) r.lane[i] = op(a.lane[i], b.lane[i]);
    return r;
  }
  template <class Op>
  friend Derived Map(const Derived& a, Op op) {
    Derived r;
    for (int i = 0; i < N; ++i) r.lane[i] = op(a.lane[i]);
    return r;
  }
};

struct F32x4;
struct I32x4;
struct I16x8;
struct I8x16;

// Bitwise operations on the raw bits (128 or 256) of any lane type.
template <class V>
V BitwiseOp(const V& a, const V& b, std::uint64_t (*op)(std::uint64_t, std::uint64_t)) {
  // Gives two words for a 128-bit type and four for a 256-bit one.
  constexpr int kWords = sizeof(V) / 8;
  // The bits travel as integers and never as floats, so NaN payloads and the sign of zero come
  // through unchanged.
  std::uint64_t x[kWords], y[kWords];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  for (int i = 0; i < kWords; ++i) x[i] = op(x[i], y[i]);
  V r;
  std::memcpy(&r, x, sizeof x);
  return r;
}
// Lane width has no effect on bitwise results, so one definition serves every type, including the
// wide ones, which need no split into halves. The lambdas capture nothing, which lets them convert
// to the function pointer that BitwiseOp takes.
#define KX_SCALAR_BITWISE(V)                                                                         \
  inline V And(const V& a, const V& b) {                                                             \
    return BitwiseOp(a, b, [](std::uint64_t x, std::uint64_t y) { return x & y; });                  \
  }                                                                                                  \
  inline V Or(const V& a, const V& b) {                                                              \
    return BitwiseOp(a, b, [](std::uint64_t x, std::uint64_t y) { return x | y; });                  \
  }                                                                                                  \
  inline V Xor(const V& a, const V& b) {                                                             \
    return BitwiseOp(a, b, [](std::uint64_t x, std::uint64_t y) { return x ^ y; });                  \
  }                                                                                                  \
  /* AndNot(a, b) = ~a & b, the operand order of andnps / pandn. */                                  \
  inline V AndNot(const V& a, const V& b) {                                                          \
    return BitwiseOp(a, b, [](std::uint64_t x, std::uint64_t y) { return ~x & y; });                 \
  }

// Reinterprets the bits of one lane type as another of the same width.
template <class To, class From>
To BitCast(const From& from) {
  // Rejects casts between a 128-bit and a 256-bit type; narrowing has to go through LowHalf or
  // HighHalf.
  static_assert(sizeof(To) == sizeof(From));
  return std::bit_cast<To>(from);
}

// ---------------------------------------------------------------- F32x4
struct F32x4 : LaneArray<float, 4, F32x4> {
  // Arguments run from lane 0 upward, the reverse of _mm_set_ps. The three brace levels stand for
  // the type, its base and the array.
  static F32x4 Set(float l0, float l1, float l2, float l3) { return {{{l0, l1, l2, l3}}}; }
};
inline void Store(float* destination, const F32x4& v) { std::memcpy(destination, v.lane, 16); }
inline F32x4 operator+(const F32x4& a, const F32x4& b) {
  return Map(a, b, [](float x, float y) { return x + y; });
}
inline F32x4 operator-(const F32x4& a, const F32x4& b) {
  return Map(a, b, [](float x, float y) { return x - y; });
}
inline F32x4 operator*(const F32x4& a, const F32x4& b) {
  return Map(a, b, [](float x, float y) { return x * y; });
}
inline F32x4 operator/(const F32x4& a, const F32x4& b) {
  return Map(a, b, [](float x, float y) { return x / y; });
}
// Operand order matters: minps, which this stands for, returns its second operand when either one
// is NaN or both are zeros, so Min(a, b) and Min(b, a) can differ. The same holds for Max.
inline F32x4 Min(const F32x4& a, const F32x4& b) { return Map(a, b, ss::Min); }
inline F32x4 Max(const F32x4& a, const F32x4& b) { return Map(a, b, ss::Max); }
inline F32x4 RoundEven(const F32x4& a) { return Map(a, ss::RoundEven); }
inline F32x4 RoundTowardZero(const F32x4& a) { return Map(a, ss::RoundTowardZero); }
KX_SCALAR_BITWISE(F32x4)
inline F32x4 Abs(const F32x4& a) { return AndNot(F32x4::Splat(-0.0f), a); }
// Comparison masks: all ones where the comparison holds (false for NaN).
inline F32x4 CompareLess(const F32x4& a, const F32x4& b) {
  // An all-ones lane is a NaN when read as a float, so masks belong in Blend or the bitwise
  // operations and not in arithmetic.
  return Map(a, b, [](float x, float y) { return std::bit_cast<float>(x < y ? ~0u : 0u); });
}
inline F32x4 CompareEqual(const F32x4& a, const F32x4& b) {
  // Compares values and not bits: +0 and -0 are equal, while a NaN is unequal even to itself.
  return Map(a, b, [](float x, float y) { return std::bit_cast<float>(x == y ? ~0u : 0u); });
}
inline F32x4 CompareLessEqual(const F32x4& a, const F32x4& b) {
  // Not the complement of a greater-than test, because a NaN on either side makes both false.
  return Map(a, b, [](float x, float y) { return std::bit_cast<float>(x <= y ? ~0u : 0u); });
}
// blendvps: b where the mask lane's sign bit is set, a elsewhere.
inline F32x4 Blend(const F32x4& a, const F32x4& b, const F32x4& mask) {
  // Only bit 31 of a mask lane counts, so a mask value of -0.0f selects b while 1.0f selects a.
  // The shift of the unsigned bits isolates it without a float comparison, which could not tell
  // -0.0f from 0.0f.
  F32x4 r;
  for (int i = 0; i < 4; ++i)
    r.lane[i] = (std::bit_cast<std::uint32_t>(mask.lane[i]) >> 31) != 0 ? b.lane[i] : a.lane[i];
  return r;
}
// extractps: lane kLane.
template <int kLane>
float Extract(const F32x4& a) {
  // Lane numbers are template arguments, so a bad index fails to compile and needs no check at run
  // time.
  static_assert(kLane >= 0 && kLane < 4);
  return a.lane[kLane];
}
// Transposes the 4 x 4 matrix whose rows are r0..r3.
inline void Transpose4(F32x4& r0, F32x4& r1, F32x4& r2, F32x4& r3) {
  // The rows are separate references, so an array of pointers makes them addressable by index.
  F32x4* rows[4] = {&r0, &r1, &r2, &r3};
  // Visits only the pairs above the diagonal. Starting j at 0 would swap each pair twice and leave
  // the matrix as it was.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const float t = rows[i]->lane[j];
      rows[i]->lane[j] = rows[j]->lane[i];
      rows[j]->lane[i] = t;
    }
}

// ---------------------------------------------------------------- I32x4
struct I32x4 : LaneArray<std::int32_t, 4, I32x4> {
  // Lane 0 comes first here too, the reverse of _mm_set_epi32.
  static I32x4 Set(std::int32_t l0, std::int32_t l1, std::int32_t l2, std::int32_t l3) {
    return {{{l0, l1, l2, l3}}};
  }
};
inline void Store(std::int32_t* destination, const I32x4& v) { std::memcpy(destination, v.lane, 16); }
// Signed overflow in a plain + would be undefined, whereas paddd wraps: 2147483647 + 1 gives
// -2147483648.
inline I32x4 operator+(const I32x4& a, const I32x4& b) { return Map(a, b, ss::AddWrap<std::int32_t>); }
inline I32x4 operator-(const I32x4& a, const I32x4& b) { return Map(a, b, ss::SubtractWrap<std::int32_t>); }
inline I32x4 MultiplyLow(const I32x4& a, const I32x4& b) {
  // The lambda's parameter types settle which width of ss::MultiplyLow is called.
  return Map(a, b, [](std::int32_t x, std::int32_t y) { return ss::MultiplyLow(x, y); });
}
inline I32x4 Min(const I32x4& a, const I32x4& b) {
  return Map(a, b, [](std::int32_t x, std::int32_t y) { return x < y ? x : y; });
}
inline I32x4 Max(const I32x4& a, const I32x4& b) {
  return Map(a, b, [](std::int32_t x, std::int32_t y) { return x > y ? x : y; });
}
KX_SCALAR_BITWISE(I32x4)
inline I32x4 CompareGreater(const I32x4& a, const I32x4& b) {
  // -1 has all 32 bits set, so the result works directly as a mask.
  return Map(a, b, [](std::int32_t x, std::int32_t y) { return x > y ? -1 : 0; });
}
inline I32x4 CompareEqual(const I32x4& a, const I32x4& b) {
  return Map(a, b, [](std::int32_t x, std::int32_t y) { return x == y ? -1 : 0; });
}
template <unsigned kCount>
I32x4 ShiftLeft(const I32x4& a) {
  // The count goes to the helper as it is, because a C++ shift by 32 or more would be undefined
  // while pslld gives zero for such counts.
  return Map(a, [](std::int32_t x) { return ss::ShiftLeft(x, kCount); });
}
template <unsigned kCount>
I32x4 ShiftRightArithmetic(const I32x4& a) {
  // Follows psrad, where a count above 31 leaves only copies of the sign bit: -5 becomes -1 and 5
  // becomes 0.
  return Map(a, [](std::int32_t x) { return ss::ShiftRightArithmetic(x, kCount); });
}
template <unsigned kCount>
I32x4 ShiftRightLogical(const I32x4& a) {
  // Fills with zeros whatever the sign, so -1 shifted by 7 gives 0x01FFFFFF and not -1.
  return Map(a, [](std::int32_t x) { return ss::ShiftRightLogical(x, kCount); });
}
// cvtps2dq (nearest-even) and cvttps2dq (toward zero); 0x80000000 for NaN
// and out-of-range lanes.
inline I32x4 ConvertRoundEven(const F32x4& a) {
  // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  I32x4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = ss::ConvertRoundEven(a.lane[i]);
  return r;
}
inline I32x4 ConvertTruncate(const F32x4& a) {
  // Drops the fraction, so 2.7 becomes 2 and -2.7 becomes -2.
  I32x4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = ss::ConvertTruncate(a.lane[i]);
  return r;
}
// cvtdq2ps.
inline F32x4 ConvertToFloat(const I32x4& a) {
  F32x4 r;
  // Not exact beyond 24 significant bits: 16777217 becomes 16777216 under the default rounding
  // mode.
  for (int i = 0; i < 4; ++i) r.lane[i] = static_cast<float>(a.lane[i]);
  return r;
}

// ---------------------------------------------------------------- I16x8
struct I16x8 : LaneArray<std::int16_t, 8, I16x8> {
  // movq: lanes 0-3 from source, lanes 4-7 zero.
  static I16x8 LoadLow4(const std::int16_t* source) {
    // Clearing first matters because the copy fills only 8 bytes; without it lanes 4-7 would be
    // indeterminate. Source needs just four elements.
    I16x8 r = Zero();
    std::memcpy(r.lane, source, 8);
    return r;
  }
};
inline void Store(std::int16_t* destination, const I16x8& v) { std::memcpy(destination, v.lane, 16); }
// Stores exactly the low four, or the low two, lanes.
inline void StoreLow4(std::int16_t* destination, const I16x8& v) { std::memcpy(destination, v.lane, 8); }
// Writes 4 bytes and leaves the rest of the destination untouched, so it suits a buffer with room
// for only two lanes.
inline void StoreLow2(std::int16_t* destination, const I16x8& v) { std::memcpy(destination, v.lane, 4); }
inline I16x8 operator+(const I16x8& a, const I16x8& b) { return Map(a, b, ss::AddWrap<std::int16_t>); }
inline I16x8 operator-(const I16x8& a, const I16x8& b) { return Map(a, b, ss::SubtractWrap<std::int16_t>); }
// Clamps where operator+ wraps: 32000 + 1000 gives 32767 here and -32536 there.
inline I16x8 AddSaturate(const I16x8& a, const I16x8& b) { return Map(a, b, ss::AddSaturate<std::int16_t>); }
inline I16x8 SubtractSaturate(const I16x8& a, const I16x8& b) {
  return Map(a, b, ss::SubtractSaturate<std::int16_t>);
}
inline I16x8 MultiplyLow(const I16x8& a, const I16x8& b) {
  return Map(a, b, [](std::int16_t x, std::int16_t y) { return ss::MultiplyLow(x, y); });
}
// Keeps the upper 16 bits of the signed 32-bit product. For 300 * 300 = 90000 that is 1, while
// MultiplyLow keeps the remaining 24464.
inline I16x8 MultiplyHigh(const I16x8& a, const I16x8& b) { return Map(a, b, ss::MultiplyHigh); }
inline I16x8 MultiplyHighRoundScale(const I16x8& a, const I16x8& b) {
  // Follows pmulhrsw, a rounded product shifted right by 15: 16384 * 16384 gives 8192. The one
  // product that does not fit, -32768 * -32768, wraps to -32768.
  return Map(a, b, ss::MultiplyHighRoundScale);
}
inline I16x8 Min(const I16x8& a, const I16x8& b) {
  return Map(a, b, [](std::int16_t x, std::int16_t y) { return x < y ? x : y; });
}
inline I16x8 Max(const I16x8& a, const I16x8& b) {
  return Map(a, b, [](std::int16_t x, std::int16_t y) { return x > y ? x : y; });
}
// The most negative lane has no positive counterpart in 16 bits; pabsw leaves -32768 as it is, so
// the result is not guaranteed to be non-negative.
inline I16x8 Abs(const I16x8& a) { return Map(a, ss::Abs<std::int16_t>); }
// Takes a where b is positive, negated a where b is negative, and zero where b is zero.
inline I16x8 Sign(const I16x8& a, const I16x8& b) { return Map(a, b, ss::Sign<std::int16_t>); }
KX_SCALAR_BITWISE(I16x8)
inline I16x8 CompareGreater(const I16x8& a, const I16x8& b) {
  // The conditional yields an int, and the cast brings it back to 16 bits, where -1 is still all
  // ones.
  return Map(a, b, [](std::int16_t x, std::int16_t y) { return static_cast<std::int16_t>(x > y ? -1 : 0); });
}
inline I16x8 CompareEqual(const I16x8& a, const I16x8& b) {
  return Map(a, b, [](std::int16_t x, std::int16_t y) { return static_cast<std::int16_t>(x == y ? -1 : 0); });
}
template <unsigned kCount>
I16x8 ShiftLeft(const I16x8& a) {
  // The limit for these lanes is 16: psllw gives zero from that count on, even though the promoted
  // int could still be shifted.
  return Map(a, [](std::int16_t x) { return ss::ShiftLeft(x, kCount); });
}
template <unsigned kCount>
I16x8 ShiftRightArithmetic(const I16x8& a) {
  // Counts of 16 and more give 0 or -1 according to the sign, as psraw does.
  return Map(a, [](std::int16_t x) { return ss::ShiftRightArithmetic(x, kCount); });
}
template <unsigned kCount>
I16x8 ShiftRightLogical(const I16x8& a) {
  // The lane has to be treated as 16 unsigned bits: -1 shifted by 4 gives 4095. Shifting the
  // sign-extended value would bring ones in from above.
  return Map(a, [](std::int16_t x) { return ss::ShiftRightLogical(x, kCount); });
}
// packssdw / packusdw: lanes 0-3 from a, 4-7 from b. The unsigned form
// gives u16 lanes, held in the same 16 bits.
inline I16x8 PackSaturateInt16(const I32x4& a, const I32x4& b) {
  I16x8 r;
  for (int i = 0; i < 4; ++i) {
    // Out-of-range lanes clamp and do not lose their upper bits: 70000 becomes 32767 and -70000
    // becomes -32768.
    r.lane[i] = ss::SaturateToInt16(a.lane[i]);
    r.lane[i + 4] = ss::SaturateToInt16(b.lane[i]);
  }
  return r;
}
inline I16x8 PackSaturateUint16(const I32x4& a, const I32x4& b) {
  I16x8 r;
  for (int i = 0; i < 4; ++i) {
    // The input is still signed, so -5 becomes 0, while 70000 becomes 65535, which reads as -1 in
    // the signed lane. Widen such results with the Uint32 extensions.
    r.lane[i] = static_cast<std::int16_t>(ss::SaturateToUint16(a.lane[i]));
    r.lane[i + 4] = static_cast<std::int16_t>(ss::SaturateToUint16(b.lane[i]));
  }
  return r;
}
// pextrd / pextrw: lane kLane.
template <int kLane>
std::int32_t Extract(const I32x4& a) {
  static_assert(kLane >= 0 && kLane < 4);
  return a.lane[kLane];
}
template <int kLane>
std::int16_t Extract(const I16x8& a) {
  static_assert(kLane >= 0 && kLane < 8);
  // Returned as a signed value, so a lane with all bits set comes back as -1 and not as 65535.
  return a.lane[kLane];
}
// pmovzxwd of the low four lanes, and of the high four lanes: the 16-bit
// lanes read as unsigned.
inline I32x4 ExtendLowToUint32(const I16x8& a) {
  I32x4 r;
  // The cast to unsigned comes before widening; without it a lane of -1 would turn into 0xFFFFFFFF
  // instead of 65535.
  for (int i = 0; i < 4; ++i) r.lane[i] = static_cast<std::uint16_t>(a.lane[i]);
  return r;
}
inline I32x4 ExtendHighToUint32(const I16x8& a) {
  I32x4 r;
  for (int i = 0; i < 4; ++i) r.lane[i] = static_cast<std::uint16_t>(a.lane[i + 4]);
  return r;
}
// pmovsxwd of the low four lanes, and of the high four lanes.
inline I32x4 ExtendLowToInt32(const I16x8& a) {
  // The conversion from int16_t to int32_t extends the sign, so -1 stays -1.
  return I32x4::Set(a.lane[0], a.lane[1], a.lane[2], a.lane[3]);
}
inline I32x4 ExtendHighToInt32(const I16x8& a) {
  return I32x4::Set(a.lane[4], a.lane[5], a.lane[6], a.lane[7]);
}

// ---------------------------------------------------------------- I8x16
struct I8x16 : LaneArray<std::int8_t, 16, I8x16> {
  // Bytes 0-7 from the little-endian bytes of low, 8-15 from those of high.
  static I8x16 FromUint64(std::uint64_t low, std::uint64_t high) {
    I8x16 r;
    for (int i = 0; i < 8; ++i) {
      // Shifting picks bytes by significance and so gives the same lanes on any host byte order: a
      // low argument of 0x0123456789ABCDEF puts 0xEF in lane 0 and 0x01 in lane 7.
      r.lane[i] = static_cast<std::int8_t>(static_cast<std::uint8_t>(low >> (8 * i)));
      r.lane[i + 8] = static_cast<std::int8_t>(static_cast<std::uint8_t>(high >> (8 * i)));
    }
    return r;
  }
};
inline void Store(std::int8_t* destination, const I8x16& v) { std::memcpy(destination, v.lane, 16); }
inline I8x16 operator+(const I8x16& a, const I8x16& b) { return Map(a, b, ss::AddWrap<std::int8_t>); }
inline I8x16 operator-(const I8x16& a, const I8x16& b) { return Map(a, b, ss::SubtractWrap<std::int8_t>); }
inline I8x16 AddSaturate(const I8x16& a, const I8x16& b) { return Map(a, b, ss::AddSaturate<std::int8_t>); }
inline I8x16 SubtractSaturate(const I8x16& a, const I8x16& b) {
  return Map(a, b, ss::SubtractSaturate<std::int8_t>);
}
// psubusb: the lanes read as unsigned bytes.
inline I8x16 SubtractSaturateUnsigned(const I8x16& a, const I8x16& b) {
  // The lanes are stored signed, so both are reinterpreted first: -56 is read as 200, and 200 -
  // 100 gives 100, while 100 - 200 stops at 0.
  return Map(a, b, [](std::int8_t x, std::int8_t y) {
    return static_cast<std::int8_t>(
        ss::SubtractSaturate<std::uint8_t>(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)));
  });
}
// As with the 16-bit form, the lowest value, -128, stays negative under pabsb.
inline I8x16 Abs(const I8x16& a) { return Map(a, ss::Abs<std::int8_t>); }
inline I8x16 Sign(const I8x16& a, const I8x16& b) { return Map(a, b, ss::Sign<std::int8_t>); }
KX_SCALAR_BITWISE(I8x16)
inline I8x16 CompareGreater(const I8x16& a, const I8x16& b) {
  return Map(a, b, [](std::int8_t x, std::int8_t y) { return static_cast<std::int8_t>(x > y ? -1 : 0); });
}
inline I8x16 CompareEqual(const I8x16& a, const I8x16& b) {
  return Map(a, b, [](std::int8_t x, std::int8_t y) { return static_cast<std::int8_t>(x == y ? -1 : 0); });
}
// pshufb.
inline I8x16 Shuffle(const I8x16& a, const I8x16& control) {
  I8x16 r;
  // As in pshufb, a control byte with its top bit set gives zero and otherwise its low four bits
  // choose the byte: 0x13 picks byte 3 and 0x83 gives 0. Writing to a separate result keeps later
  // picks from reading lanes already replaced.
  for (int i = 0; i < 16; ++i) r.lane[i] = ss::ShuffleByte(a.lane, control.lane[i]);
  return r;
}
// pblendvb: bytes of b where the mask byte's top bit is set, of a elsewhere.
inline I8x16 Blend(const I8x16& a, const I8x16& b, const I8x16& mask) {
  I8x16 r;
  // For a signed byte, being negative is the same as having the top bit set, so the other seven
  // mask bits are ignored.
  for (int i = 0; i < 16; ++i) r.lane[i] = mask.lane[i] < 0 ? b.lane[i] : a.lane[i];
  return r;
}
// packsswb / packuswb: lanes 0-7 from a, 8-15 from b.
inline I8x16 PackSaturateInt8(const I16x8& a, const I16x8& b) {
  I8x16 r;
  for (int i = 0; i < 8; ++i) {
    // Clamps to -128..127, so 200 becomes 127.
    r.lane[i] = ss::SaturateToInt8(a.lane[i]);
    r.lane[i + 8] = ss::SaturateToInt8(b.lane[i]);
  }
  return r;
}
inline I8x16 PackSaturateUint8(const I16x8& a, const I16x8& b) {
  I8x16 r;
  for (int i = 0; i < 8; ++i) {
    // Clamps signed input to 0..255: -5 becomes 0, and 300 becomes 255, which is held as -1.
    r.lane[i] = static_cast<std::int8_t>(ss::SaturateToUint8(a.lane[i]));
    r.lane[i + 8] = static_cast<std::int8_t>(ss::SaturateToUint8(b.lane[i]));
  }
  return r;
}
// pmovsxbw of bytes 0-7, and of bytes 8-15.
inline I16x8 ExtendLowToInt16(const I8x16& a) {
  I16x8 r;
  for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i];
  return r;
}
inline I16x8 ExtendHighToInt16(const I8x16& a) {
  I16x8 r;
  for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i + 8];
  return r;
}

// ---------------------------------------------------------------- F32x8, I32x8
// The 256-bit types: every operation is its 128-bit counterpart on the low
// half (lanes 0-3) and on the high half (lanes 4-7), which is what the AVX
// and AVX2 instructions do lane-wise.
struct F32x8 : LaneArray<float, 8, F32x8> {
  // The four floats at source in both halves.
  static F32x8 Broadcast4(const float* source) {
    F32x8 r;
    // Both copies read the same 16 bytes, so source needs only four floats.
    std::memcpy(r.lane, source, 16);
    std::memcpy(r.lane + 4, source, 16);
    return r;
  }
};
struct I32x8 : LaneArray<std::int32_t, 8, I32x8> {};

// The offset of 4 * half lanes fits 32-bit lanes only, where four lanes make 16 bytes; half must
// be 0 or 1. The sixteen-lane type therefore has its own LowHalf and HighHalf.
template <class Half, class Wide>
Half HalfOf(const Wide& a, int half) {
  Half r;
  std::memcpy(r.lane, a.lane + 4 * half, 16);
  return r;
}
// Transposes the 8 x 8 matrix whose rows are r[0..7].
inline void Transpose8(F32x8 (&r)[8]) {
  // Exchanges each pair across the diagonal once, like Transpose4, with no block structure, since
  // only the result has to match the vector versions.
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) {
      const float t = r[i].lane[j];
      r[i].lane[j] = r[j].lane[i];
      r[j].lane[i] = t;
    }
}
inline F32x4 LowHalf(const F32x8& a) { return HalfOf<F32x4>(a, 0); }
inline F32x4 HighHalf(const F32x8& a) { return HalfOf<F32x4>(a, 1); }
inline I32x4 LowHalf(const I32x8& a) { return HalfOf<I32x4>(a, 0); }
inline I32x4 HighHalf(const I32x8& a) { return HalfOf<I32x4>(a, 1); }
// Inverse of HalfOf and tied to 32-bit lanes in the same way. Wide is not deducible from the
// arguments, so callers name it.
template <class Wide, class Half>
Wide CombineHalves(const Half& low, const Half& high) {
  Wide r;
  std::memcpy(r.lane, low.lane, 16);
  std::memcpy(r.lane + 4, high.lane, 16);
  return r;
}
inline F32x8 Combine(const F32x4& low, const F32x4& high) { return CombineHalves<F32x8>(low, high); }
inline I32x8 Combine(const I32x4& low, const I32x4& high) { return CombineHalves<I32x8>(low, high); }

// Combine is chosen by what the 128-bit function returns, so R may differ from A, as in the float
// to integer conversions. The function, LowHalf, HighHalf and the matching Combine must all be
// declared before the macro is used.
#define KX_SCALAR_BY_HALVES_1(R, name, A)                                    \
  inline R name(const A& a) { return Combine(name(LowHalf(a)), name(HighHalf(a))); }
#define KX_SCALAR_BY_HALVES_2(R, name, A)                                    \
  inline R name(const A& a, const A& b) {                                    \
    return Combine(name(LowHalf(a), LowHalf(b)), name(HighHalf(a), HighHalf(b))); \
  }
inline void Store(float* destination, const F32x8& v) { std::memcpy(destination, v.lane, 32); }
inline F32x8 operator+(const F32x8& a, const F32x8& b) { return Combine(LowHalf(a) + LowHalf(b), HighHalf(a) + HighHalf(b)); }
inline F32x8 operator-(const F32x8& a, const F32x8& b) { return Combine(LowHalf(a) - LowHalf(b), HighHalf(a) - HighHalf(b)); }
inline F32x8 operator*(const F32x8& a, const F32x8& b) { return Combine(LowHalf(a) * LowHalf(b), HighHalf(a) * HighHalf(b)); }
inline F32x8 operator/(const F32x8& a, const F32x8& b) { return Combine(LowHalf(a) / LowHalf(b), HighHalf(a) / HighHalf(b)); }
KX_SCALAR_BY_HALVES_2(F32x8, Min, F32x8)
KX_SCALAR_BY_HALVES_2(F32x8, Max, F32x8)
KX_SCALAR_BY_HALVES_1(F32x8, RoundEven, F32x8)
KX_SCALAR_BY_HALVES_1(F32x8, RoundTowardZero, F32x8)
KX_SCALAR_BITWISE(F32x8)
KX_SCALAR_BY_HALVES_1(F32x8, Abs, F32x8)
KX_SCALAR_BY_HALVES_2(F32x8, CompareLess, F32x8)
KX_SCALAR_BY_HALVES_2(F32x8, CompareEqual, F32x8)
KX_SCALAR_BY_HALVES_2(F32x8, CompareLessEqual, F32x8)
inline F32x8 Blend(const F32x8& a, const F32x8& b, const F32x8& mask) {
  // The mask is halved along with the operands, so each mask lane stays with the lanes it
  // controls.
  return Combine(Blend(LowHalf(a), LowHalf(b), LowHalf(mask)), Blend(HighHalf(a), HighHalf(b), HighHalf(mask)));
}
KX_SCALAR_BY_HALVES_1(I32x8, ConvertRoundEven, F32x8)
KX_SCALAR_BY_HALVES_1(I32x8, ConvertTruncate, F32x8)
KX_SCALAR_BY_HALVES_1(F32x8, ConvertToFloat, I32x8)

inline void Store(std::int32_t* destination, const I32x8& v) { std::memcpy(destination, v.lane, 32); }
inline I32x8 operator+(const I32x8& a, const I32x8& b) { return Combine(LowHalf(a) + LowHalf(b), HighHalf(a) + HighHalf(b)); }
inline I32x8 operator-(const I32x8& a, const I32x8& b) { return Combine(LowHalf(a) - LowHalf(b), HighHalf(a) - HighHalf(b)); }
KX_SCALAR_BY_HALVES_2(I32x8, MultiplyLow, I32x8)
KX_SCALAR_BY_HALVES_2(I32x8, Min, I32x8)
KX_SCALAR_BY_HALVES_2(I32x8, Max, I32x8)
KX_SCALAR_BITWISE(I32x8)
KX_SCALAR_BY_HALVES_2(I32x8, CompareGreater, I32x8)
KX_SCALAR_BY_HALVES_2(I32x8, CompareEqual, I32x8)
template <unsigned kCount>
I32x8 ShiftLeft(const I32x8& a) {
  return Combine(ShiftLeft<kCount>(LowHalf(a)), ShiftLeft<kCount>(HighHalf(a)));
}
template <unsigned kCount>
I32x8 ShiftRightArithmetic(const I32x8& a) {
  return Combine(ShiftRightArithmetic<kCount>(LowHalf(a)), ShiftRightArithmetic<kCount>(HighHalf(a)));
}
template <unsigned kCount>
I32x8 ShiftRightLogical(const I32x8& a) {
  return Combine(ShiftRightLogical<kCount>(LowHalf(a)), ShiftRightLogical<kCount>(HighHalf(a)));
}
// vpmovsxwd / vpmovzxwd: all eight 16-bit lanes widened.
inline I32x8 ExtendToInt32(const I16x8& a) { return Combine(ExtendLowToInt32(a), ExtendHighToInt32(a)); }
// Zero-extends, so a lane of -1 becomes 65535, where ExtendToInt32 keeps -1.
inline I32x8 ExtendToUint32(const I16x8& a) { return Combine(ExtendLowToUint32(a), ExtendHighToUint32(a)); }
// Eight 32-bit lanes saturated to eight 16-bit lanes, in lane order.
inline I16x8 PackSaturateInt16(const I32x8& a) { return PackSaturateInt16(LowHalf(a), HighHalf(a)); }
inline I16x8 PackSaturateUint16(const I32x8& a) { return PackSaturateUint16(LowHalf(a), HighHalf(a)); }
// Sixteen 16-bit lanes: two I16x8 side by side (lanes 0-7 the low half),
// every operation the I16x8 one on each half, so interleaves, packs and
// widenings act within each half as the AVX2 instructions do.
struct I16x16 : LaneArray<std::int16_t, 16, I16x16> {
  // Lanes 0-3 at source twice, then lanes 4-7 twice (movddup twice; a
  // blend of two broadcasts).
  static I16x16 LoadSpread(const std::int16_t* source);
};
inline I16x8 LowHalf(const I16x16& a) { return I16x8::Load(a.lane); }
// Lane 8 is 16 bytes into the array, the start of the upper half.
inline I16x8 HighHalf(const I16x16& a) { return I16x8::Load(a.lane + 8); }
inline I16x16 Combine(const I16x8& low, const I16x8& high) {
  I16x16 r;
  std::memcpy(r.lane, low.lane, 16);
  // Offsets by eight lanes, which is why CombineHalves, with its offset of four, cannot serve
  // here.
  std::memcpy(r.lane + 8, high.lane, 16);
  return r;
}
inline void Store(std::int16_t* destination, const I16x16& v) { std::memcpy(destination, v.lane, 32); }
inline I16x16 operator+(const I16x16& a, const I16x16& b) { return Combine(LowHalf(a) + LowHalf(b), HighHalf(a) + HighHalf(b)); }
inline I16x16 operator-(const I16x16& a, const I16x16& b) { return Combine(LowHalf(a) - LowHalf(b), HighHalf(a) - HighHalf(b)); }
KX_SCALAR_BY_HALVES_2(I16x16, AddSaturate, I16x16)
KX_SCALAR_BY_HALVES_2(I16x16, SubtractSaturate, I16x16)
KX_SCALAR_BY_HALVES_2(I16x16, MultiplyLow, I16x16)
KX_SCALAR_BY_HALVES_2(I16x16, MultiplyHigh, I16x16)
KX_SCALAR_BY_HALVES_2(I16x16, Min, I16x16)
KX_SCALAR_BY_HALVES_2(I16x16, Max, I16x16)
KX_SCALAR_BY_HALVES_1(I16x16, Abs, I16x16)
template <unsigned kCount>
I16x16 ShiftLeft(const I16x16& a) {
  return Combine(ShiftLeft<kCount>(LowHalf(a)), ShiftLeft<kCount>(HighHalf(a)));
}
template <unsigned kCount>
I16x16 ShiftRightArithmetic(const I16x16& a) {
  return Combine(ShiftRightArithmetic<kCount>(LowHalf(a)), ShiftRightArithmetic<kCount>(HighHalf(a)));
}
inline I16x16 PackSaturateInt16(const I32x8& a, const I32x8& b) {
  // Packs half by half, giving a 0-3, b 0-3, a 4-7, b 4-7. The one-operand pack above, by
  // contrast, keeps plain lane order.
  return Combine(PackSaturateInt16(LowHalf(a), LowHalf(b)), PackSaturateInt16(HighHalf(a), HighHalf(b)));
}
// Low refers to each half: lanes 0-3 and 8-11 are widened, and ExtendHighToInt32 takes 4-7 and
// 12-15.
inline I32x8 ExtendLowToInt32(const I16x16& a) { return Combine(ExtendLowToInt32(LowHalf(a)), ExtendLowToInt32(HighHalf(a))); }
inline I32x8 ExtendHighToInt32(const I16x16& a) {
  return Combine(ExtendHighToInt32(LowHalf(a)), ExtendHighToInt32(HighHalf(a)));
}
#undef KX_SCALAR_BY_HALVES_1
#undef KX_SCALAR_BY_HALVES_2

#undef KX_SCALAR_BITWISE

// psrldq / pslldq on any integer lane type: moves the whole register by
// kBytes bytes toward lane 0 (right) or away from it (left), filling zeros.
template <unsigned kBytes, class V>
V ShiftBytesRight(const V& a) {
  static_assert(!std::is_same_v<V, F32x4>);
  static_assert(sizeof(V) == 16);
  // The shift is a 16-byte window sliding over the value followed by 16 zero bytes. With kBytes =
  // 5, result byte 0 is byte 5 of a, and bytes 11-15 are zero.
  std::uint8_t bytes[32] = {};
  std::memcpy(bytes, &a, 16);
  V r;
  // Clamping to 16 keeps the window inside the buffer; larger counts then read only zeros, as
  // psrldq does.
  std::memcpy(&r, bytes + (kBytes > 16 ? 16 : kBytes), 16);
  return r;
}
template <unsigned kBytes, class V>
V ShiftBytesLeft(const V& a) {
  static_assert(!std::is_same_v<V, F32x4>);
  static_assert(sizeof(V) == 16);
  std::uint8_t bytes[32] = {};
  // Here the zeros come first and the value sits above them, so moving the window down brings
  // zeros in at lane 0. With kBytes = 3, bytes 0-2 are zero and byte 3 is byte 0 of a.
  std::memcpy(bytes + 16, &a, 16);
  V r;
  std::memcpy(&r, bytes + 16 - (kBytes > 16 ? 16 : kBytes), 16);
  return r;
}

// punpckl* / punpckh* (unpcklps / unpckhps for floats): lanes of a and b
// alternate, a first, from the low (or the high) halves of both.
template <class V>
V InterleaveLow(const V& a, const V& b) {
  // Stops a wide type from being interleaved across its full width, which would not match the
  // half-wise instructions. I16x16 avoids this template through its own overload below, which wins
  // because it is not a template.
  static_assert(sizeof(V) == 16, "128-bit lane types only");
  constexpr int kLanes = static_cast<int>(sizeof a.lane / sizeof a.lane[0]);
  V r;
  for (int i = 0; i < kLanes / 2; ++i) {
    // For 16-bit lanes the result is a0 b0 a1 b1 a2 b2 a3 b3.
    r.lane[2 * i] = a.lane[i];
    r.lane[2 * i + 1] = b.lane[i];
  }
  return r;
}
template <class V>
V InterleaveHigh(const V& a, const V& b) {
  static_assert(sizeof(V) == 16, "128-bit lane types only");
  constexpr int kLanes = static_cast<int>(sizeof a.lane / sizeof a.lane[0]);
  V r;
  for (int i = 0; i < kLanes / 2; ++i) {
    // Reads from the middle lane on, so for 16-bit lanes the result starts a4 b4 a5 b5.
    r.lane[2 * i] = a.lane[i + kLanes / 2];
    r.lane[2 * i + 1] = b.lane[i + kLanes / 2];
  }
  return r;
}

inline I16x16 InterleaveLow(const I16x16& a, const I16x16& b) {
  // Gives lanes 0-3 of a and b alternating, then lanes 8-11; lanes 4-7 and 12-15 belong to
  // InterleaveHigh.
  return Combine(InterleaveLow(LowHalf(a), LowHalf(b)), InterleaveLow(HighHalf(a), HighHalf(b)));
}
inline I16x16 InterleaveHigh(const I16x16& a, const I16x16& b) {
  return Combine(InterleaveHigh(LowHalf(a), LowHalf(b)), InterleaveHigh(HighHalf(a), HighHalf(b)));
}

// pshufb: lanes 0, 2, 4, 6 then 1, 3, 5, 7; Reinterleave undoes it.
inline I16x8 Deinterleave(const I16x8& a) {
  I16x8 r;
  for (int i = 0; i < 4; ++i) {
    // Even lanes collect in the lower half and odd ones in the upper half, so interleaved pairs
    // come out as two runs of four.
    r.lane[i] = a.lane[2 * i];
    r.lane[i + 4] = a.lane[2 * i + 1];
  }
  return r;
}
inline I16x8 Reinterleave(const I16x8& a) {
  I16x8 r;
  for (int i = 0; i < 4; ++i) {
    // Lane 1 comes from lane 4 and lane 2 from lane 1, which turns 0 2 4 6 1 3 5 7 back into 0 to
    // 7.
    r.lane[2 * i] = a.lane[i];
    r.lane[2 * i + 1] = a.lane[i + 4];
  }
  return r;
}
// punpcklqdq, punpckhqdq, pblendw, palignr: lanes 4 kA .. 4 kA + 3 of a,
// then lanes 4 kB .. 4 kB + 3 of b.
template <int kA, int kB>
I16x8 PickQuads(const I16x8& a, const I16x8& b) {
  // The four allowed pairs match the four instructions named above, in the order <0, 0>, <1, 1>,
  // <0, 1>, <1, 0>. The last one joins lanes 4-7 of a with lanes 0-3 of b.
  static_assert((kA == 0 || kA == 1) && (kB == 0 || kB == 1));
  I16x8 r;
  std::memcpy(r.lane, a.lane + 4 * kA, 8);
  std::memcpy(r.lane + 4, b.lane + 4 * kB, 8);
  return r;
}
inline I16x16 Deinterleave(const I16x16& a) { return Combine(Deinterleave(LowHalf(a)), Deinterleave(HighHalf(a))); }
inline I16x16 Reinterleave(const I16x16& a) { return Combine(Reinterleave(LowHalf(a)), Reinterleave(HighHalf(a))); }
template <int kA, int kB>
I16x16 PickQuads(const I16x16& a, const I16x16& b) {
  // Each half picks from its own quads, so kA = 1 means lanes 4-7 and 12-15 of a.
  return Combine(PickQuads<kA, kB>(LowHalf(a), LowHalf(b)), PickQuads<kA, kB>(HighHalf(a), HighHalf(b)));
}
inline I16x16 I16x16::LoadSpread(const std::int16_t* source) {
  I16x16 r;
  for (int i = 0; i < 4; ++i) {
    // Source lanes 0 to 7 end up as 0 1 2 3 0 1 2 3 4 5 6 7 4 5 6 7. Only eight elements are read
    // for the sixteen written.
    r.lane[i] = r.lane[i + 4] = source[i];
    r.lane[i + 8] = r.lane[i + 12] = source[i + 4];
  }
  return r;
}

// Bundles the types into one template argument for kernels and probes. The aliases carry the same
// names as the types, so the scalar:: qualification is needed to refer to the namespace's own.
struct Lanes {
  using F32x4 = scalar::F32x4;
  using I32x4 = scalar::I32x4;
  using I16x8 = scalar::I16x8;
  using I8x16 = scalar::I8x16;
  using F32x8 = scalar::F32x8;
  using I32x8 = scalar::I32x8;
  using I16x16 = scalar::I16x16;
  static constexpr const char* kName = "scalar";
};

}  // namespace kestrix::scalar
