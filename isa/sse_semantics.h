#pragma once
// Plain C++ definitions of what the SSE instructions compute, lane by lane,
// including the cases where they differ from ordinary C++ arithmetic: NaN
// operand order in min/max, the "integer indefinite" result of float to int
// conversions, saturation, shift counts at or beyond the lane width and
// rounding to nearest-even. The scalar lane set is built on these, so the
// scalar reference and the vector builds agree bit for bit on every input.
//
// All floating-point helpers assume the default MXCSR state (round to
// nearest-even, no flush-to-zero), the state the vector builds rely on too.
//
// The helpers sit in the build's inline namespace (isa/build_namespace.h).
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "isa/build_namespace.h"

namespace kestrix::sse_semantics {
inline namespace KX_BUILD_NAMESPACE {

// minps / maxps: the second operand is returned unless the comparison holds,
// so a NaN in either operand, or two zeros of either sign, give the second.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

inline constexpr std::int32_t kIntegerIndefinite = std::numeric_limits<std::int32_t>::min();

// True when x converts to a 32-bit integer without overflow (NaN excluded).
// Floats of magnitude 2^23 or more are integers, so the range test is the
// same for rounding and for truncation.
inline bool FitsInt32(float x) { return x >= -2147483648.0f && x < 2147483648.0f; }

// cvttps2dq: truncation toward zero; NaN and out-of-range give 0x80000000.
inline std::int32_t ConvertTruncate(float x) {
  return FitsInt32(x) ? static_cast<std::int32_t>(x) : kIntegerIndefinite;
}

// cvtps2dq: rounding to nearest with ties to even; NaN and out-of-range
// give 0x80000000.
inline std::int32_t ConvertRoundEven(float x) {
  if (!FitsInt32(x)) return kIntegerIndefinite;
  const std::int32_t whole = static_cast<std::int32_t>(x);
  const float fraction = x - static_cast<float>(whole);  // exact
  if (fraction > 0.5f || (fraction == 0.5f && (whole & 1) != 0)) return whole + 1;
  if (fraction < -0.5f || (fraction == -0.5f && (whole & 1) != 0)) return whole - 1;
  return whole;
}

// A NaN as an SSE arithmetic instruction returns it: quiet, payload kept.
inline float QuietNaN(float x) {
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) | 0x00400000u);
}

// roundps with round-to-nearest-even: integral result as a float, the sign
// of zero kept (-0.4 gives -0.0), magnitudes of 2^23 or more unchanged, a
// NaN quietened.
inline float RoundEven(float x) {
  if (x != x) return QuietNaN(x);
  const float magnitude = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu);
  if (!(magnitude < 8388608.0f)) return x;
  const float rounded = (magnitude + 8388608.0f) - 8388608.0f;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(rounded) |
                              (std::bit_cast<std::uint32_t>(x) & 0x80000000u));
}

// roundps with truncation: like RoundEven but toward zero.
inline float RoundTowardZero(float x) {
  if (x != x) return QuietNaN(x);
  const float magnitude = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu);
  if (!(magnitude < 8388608.0f)) return x;
  const float truncated = static_cast<float>(static_cast<std::int32_t>(magnitude));
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(truncated) |
                              (std::bit_cast<std::uint32_t>(x) & 0x80000000u));
}

// Saturating narrowing, as the pack instructions do it.
inline std::int16_t SaturateToInt16(std::int32_t x) {
  return static_cast<std::int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
}
inline std::uint16_t SaturateToUint16(std::int32_t x) {
  return static_cast<std::uint16_t>(x < 0 ? 0 : x > 65535 ? 65535 : x);
}
inline std::int8_t SaturateToInt8(std::int16_t x) {
  return static_cast<std::int8_t>(x < -128 ? -128 : x > 127 ? 127 : x);
}
inline std::uint8_t SaturateToUint8(std::int16_t x) {
  return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// Saturating add and subtract of 8- and 16-bit lanes.
template <class T>
inline T AddSaturate(T a, T b) {
  const int sum = int{a} + int{b};
  return static_cast<T>(sum < std::numeric_limits<T>::min()   ? std::numeric_limits<T>::min()
                        : sum > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max()
                                                              : sum);
}
template <class T>
inline T SubtractSaturate(T a, T b) {
  const int difference = int{a} - int{b};
  return static_cast<T>(difference < std::numeric_limits<T>::min()   ? std::numeric_limits<T>::min()
                        : difference > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max()
                                                                     : difference);
}

// Shifts by an immediate count: counts at or beyond the lane width fill with
// the sign bit (arithmetic) or with zeros (logical and left).
template <class T>
inline T ShiftRightArithmetic(T x, unsigned count) {
  constexpr unsigned kBits = sizeof(T) * 8;
  const unsigned clamped = count >= kBits ? kBits - 1 : count;
  return static_cast<T>(x >> clamped);  // arithmetic for negative values since C++20
}
template <class T>
inline T ShiftRightLogical(T x, unsigned count) {
  using Unsigned = std::make_unsigned_t<T>;
  if (count >= sizeof(T) * 8) return 0;
  return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(x) >> count));
}
template <class T>
inline T ShiftLeft(T x, unsigned count) {
  using Unsigned = std::make_unsigned_t<T>;
  if (count >= sizeof(T) * 8) return 0;
  return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(x) << count));
}

// Wrapping add, subtract and low multiply (the lane keeps the low bits).
template <class T>
inline T AddWrap(T a, T b) {
  using Unsigned = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(a) + static_cast<Unsigned>(b)));
}
template <class T>
inline T SubtractWrap(T a, T b) {
  using Unsigned = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<Unsigned>(static_cast<Unsigned>(a) - static_cast<Unsigned>(b)));
}
inline std::int32_t MultiplyLow(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(static_cast<std::int64_t>(a) * b)));
}
inline std::int16_t MultiplyLow(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(a * b)));
}

// pmulhw: the high 16 bits of the 32-bit product.
inline std::int16_t MultiplyHigh(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>((std::int32_t{a} * b) >> 16);
}

// pmulhrsw: (a * b + 0x4000) >> 15, keeping the low 16 bits (so
// -32768 * -32768 gives -32768).
inline std::int16_t MultiplyHighRoundScale(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<std::uint32_t>((std::int32_t{a} * b + 0x4000) >> 15)));
}

// pabsb / pabsw: the most negative value stays as it is.
template <class T>
inline T Abs(T x) {
  return x < 0 ? SubtractWrap<T>(0, x) : x;
}

// psignb / psignw: negate (wrapping) where b is negative, zero where b is zero.
template <class T>
inline T Sign(T a, T b) {
  return b < 0 ? SubtractWrap<T>(0, a) : b == 0 ? T{0} : a;
}

// pshufb: a control byte with its top bit set gives 0, otherwise it picks
// the byte selected by its low four bits.
inline std::int8_t ShuffleByte(const std::int8_t (&bytes)[16], std::int8_t control) {
  return control < 0 ? std::int8_t{0} : bytes[control & 15];
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix::sse_semantics
