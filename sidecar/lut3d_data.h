#pragma once
// A post 3D LUT lattice of N points per axis: N³ entries of three floats (red,
// green, blue output) in one array without a header. The entry for input
// indices (r, g, b) is number (r·N + g)·N + b, so blue varies fastest. Code
// outside the library receives only a pointer to the first float and N.
#include <cstddef>
#include <cstdint>

namespace kestrix {

struct Lut3DEntry {
  float red;
  float green;
  float blue;
};
static_assert(sizeof(Lut3DEntry) == 12);
static_assert(offsetof(Lut3DEntry, red) == 0);
static_assert(offsetof(Lut3DEntry, green) == 4);
static_assert(offsetof(Lut3DEntry, blue) == 8);

// Lattice sizes the kernels take: at least two points per axis, at most 255.
inline constexpr std::uint32_t kLut3DMinSize = 2;
inline constexpr std::uint32_t kLut3DMaxSize = 255;

constexpr std::uint64_t Lut3DEntryCount(std::uint32_t size) noexcept { return std::uint64_t{size} * size * size; }
constexpr std::uint64_t Lut3DDataBytes(std::uint32_t size) noexcept {
  return Lut3DEntryCount(size) * sizeof(Lut3DEntry);
}
constexpr std::uint64_t Lut3DEntryIndex(std::uint32_t size, std::uint32_t r, std::uint32_t g,
                                        std::uint32_t b) noexcept {
  return (std::uint64_t{r} * size + g) * size + b;
}

}  // namespace kestrix
