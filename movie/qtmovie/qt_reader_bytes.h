#pragma once
// Big-endian field access for the reader: every number in a movie file is
// stored most significant byte first.
#include <cstdint>
#include <cstring>

namespace HVNQTMovie {

constexpr uint32_t FourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

inline uint16_t LoadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) { return (uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4); }
inline int32_t LoadBEI32(const uint8_t* p) { return static_cast<int32_t>(LoadBE32(p)); }
inline double LoadBEDouble(const uint8_t* p) {
  const uint64_t bits = LoadBE64(p);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace HVNQTMovie
