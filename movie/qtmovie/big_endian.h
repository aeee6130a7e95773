/*
 * Moves integers and floats to and from byte arrays one byte at a time, so neither host byte order
 * nor pointer alignment matters; nothing checks lengths, so the caller must supply 2, 4 or 8
 * accessible bytes.
 */
#pragma once
// Big-endian loads and stores for the numbers inside movie files.
#include <bit>
#include <cstdint>
#include <cstring>

namespace HVNQTMovie {

inline void StoreU16BE(uint8_t* dst, uint16_t v) {
  dst[0] = uint8_t(v >> 8);
  dst[1] = uint8_t(v);
}
inline void StoreU32BE(uint8_t* dst, uint32_t v) {
  dst[0] = uint8_t(v >> 24);
  dst[1] = uint8_t(v >> 16);
  dst[2] = uint8_t(v >> 8);
  dst[3] = uint8_t(v);
}
inline void StoreU64BE(uint8_t* dst, uint64_t v) {
  StoreU32BE(dst, uint32_t(v >> 32));
  StoreU32BE(dst + 4, uint32_t(v));
}
inline void StoreF32BE(uint8_t* dst, float v) { StoreU32BE(dst, std::bit_cast<uint32_t>(v)); }
inline void StoreF64BE(uint8_t* dst, double v) { StoreU64BE(dst, std::bit_cast<uint64_t>(v)); }

inline uint16_t LoadU16BE(const uint8_t* src) { return uint16_t((src[0] << 8) | src[1]); }
inline uint32_t LoadU32BE(const uint8_t* src) {
  // Each byte is widened before shifting: a plain uint8_t promotes to signed int, where 0x80 << 24
  // does not fit.
  return (uint32_t(src[0]) << 24) | (uint32_t(src[1]) << 16) | (uint32_t(src[2]) << 8) | uint32_t(src[3]);
}
inline uint64_t LoadU64BE(const uint8_t* src) {
  return (uint64_t(LoadU32BE(src)) << 32) | LoadU32BE(src + 4);
}
inline float LoadF32BE(const uint8_t* src) { return std::bit_cast<float>(LoadU32BE(src)); }
inline double LoadF64BE(const uint8_t* src) { return std::bit_cast<double>(LoadU64BE(src)); }

}  // namespace HVNQTMovie
