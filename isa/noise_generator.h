#pragma once
// The tile noise generator: xoroshiro128+ with rotations 55 and 36 and shift
// 14, on the two 64-bit words of a tile's noise state.
#include <bit>
#include <cstdint>

#include "isa/build_namespace.h"

namespace kestrix {
inline namespace KX_BUILD_NAMESPACE {

// Advances state by one step and returns the step's result.
inline std::uint64_t NoiseGeneratorStep(std::uint64_t state[2]) {
  const std::uint64_t s0 = state[0];
  const std::uint64_t s1 = state[1];
  const std::uint64_t result = s0 + s1;
  const std::uint64_t t = s0 ^ s1;
  state[0] = std::rotl(s0, 55) ^ t ^ (t << 14);
  state[1] = std::rotl(t, 36);
  return result;
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
