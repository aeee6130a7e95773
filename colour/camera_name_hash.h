#pragma once
// 32-bit FNV-1a of camera, gamma and gamut names. Each byte is taken as a
// signed 8-bit value widened to 32 bits before it is mixed in, so bytes from
// 0x80 up flip the upper 24 bits as well; for ASCII this is plain FNV-1a.
#include <cstdint>
#include <string_view>

namespace kestrix {

inline constexpr std::uint32_t kColourNameHashOffset = 0x811C9DC5u;
inline constexpr std::uint32_t kColourNameHashPrime = 16777619u;

constexpr std::uint32_t HashColourName(std::string_view name) noexcept {
  std::uint32_t hash = kColourNameHashOffset;
  for (char c : name) {
    hash ^= static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    hash *= kColourNameHashPrime;
  }
  return hash;
}

// Up to the terminating NUL.
inline std::uint32_t HashColourName(const char* name) noexcept {
  return HashColourName(std::string_view(name));
}

}  // namespace kestrix
