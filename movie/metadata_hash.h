#pragma once
// 64-bit FNV-1a over the bytes of a text: string values are compared by this
// hash only (the sidecar cache keeps the hash beside each string value).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrix {

inline constexpr std::uint64_t kFnv1a64Offset = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ull;

constexpr std::uint64_t HashChars(const char* chars, std::size_t length) noexcept {
  std::uint64_t hash = kFnv1a64Offset;
  for (std::size_t i = 0; i < length; ++i) {
    hash ^= static_cast<std::uint8_t>(chars[i]);
    hash *= kFnv1a64Prime;
  }
  return hash;
}

constexpr std::uint64_t HashString(std::string_view text) noexcept {
  return HashChars(text.data(), text.size());
}

constexpr bool HashEquals(std::uint64_t hash, const char* chars, std::size_t length) noexcept {
  return hash == HashChars(chars, length);
}

}  // namespace kestrix
