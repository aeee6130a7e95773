#pragma once
// Arithmetic shared by every coefficient decoder.
#include <cstdint>
#include "isa/build_namespace.h"

namespace kestrix {

// A first-coefficient predictor holding this value marks a block whose bits
// ran past the end of their budget or partition.
inline constexpr int32_t OverrunMarker = 0x7FFFFFFF;

inline namespace KX_BUILD_NAMESPACE {

// (factor x level + 2^15) >> 16 in 64-bit signed arithmetic, factor an
// unsigned 16.16 value; the low 16 bits are kept (no saturation).
inline int16_t Dequantise(uint32_t factor, int32_t level) {
  const int64_t product = static_cast<int64_t>(factor) * level + 32768;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(product >> 16)));
}

// Predictor plus difference in 32-bit two's complement, wrapping.
inline int32_t AddWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
