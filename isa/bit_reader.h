#pragma once
// The MSB-first bit reader of a coding-mode-0 tile. It keeps a 64-bit window
// whose top bit is the next unread bit. Before each code it tops the window up
// with one 8-byte big-endian load, without a branch, to 56-63 bits, so that
// any code with its level or suffix bits (at most 30 bits) is taken without a
// further refill. Only whole bytes are counted as loaded; the bits below them
// are the stream's next bits, which the next load writes again, so the window
// always holds the stream from the position on and the result does not depend
// on when it was refilled.
//
// Loads never leave the frame buffer: bytes past the frame bitstream and its
// read-ahead margin read as zeros. The budget of a tile is its extent, cut at
// the end of the frame bitstream, so a hostile offset table cannot make a
// tile run on through zeros.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "isa/build_namespace.h"

namespace kestrix {

// Readable bytes that every frame buffer keeps after its bitstream.
inline constexpr uint64_t kBitstreamReadAhead = 16;

inline namespace KX_BUILD_NAMESPACE {

// The 8 bytes at `byte` as a big-endian number; bytes at or past `readable`
// read as zero.
inline uint64_t LoadBigEndian64(const uint8_t* data, uint64_t readable, uint64_t byte) {
  if (byte < readable && readable - byte >= 8) {
    uint64_t value;
    std::memcpy(&value, data + byte, sizeof value);
    return __builtin_bswap64(value);
  }
  uint64_t value = 0;
  for (uint64_t i = 0; i < 8; ++i) {
    value <<= 8;
    if (byte < readable && i < readable - byte) value |= data[byte + i];
  }
  return value;
}

class TileBitReader {
 public:
  // `frame` is the first byte of the frame bitstream and `frameSize` its size
  // in bytes; the tile's bits are the `size` bytes at `offset` from `frame`.
  // Nothing at or past `bufferSize` bytes from `frame` is loaded either.
  TileBitReader(const uint8_t* frame, uint64_t frameSize, uint32_t offset, uint32_t size,
                uint64_t bufferSize = UINT64_MAX)
      : frame_(frame), readable_(std::min(frameSize + kBitstreamReadAhead, bufferSize)), start_(offset) {
    const uint64_t inFrame = frameSize > offset ? frameSize - offset : 0;
    budget_ = static_cast<int64_t>(8 * std::min<uint64_t>(size, inFrame));
    // Loads at tile bytes up to this one (none when negative) take all 8
    // bytes from the buffer.
    wholeLoads_ = static_cast<int64_t>(readable_) - static_cast<int64_t>(start_) - 8;
    tile_ = frame + std::min<uint64_t>(start_, readable_);
  }

  // Before each code: makes at least 56 bits available.
  KX_KERNEL_INLINE void Refill() {
    const uint64_t byte = loaded_ >> 3;
    uint64_t bits;
    if (__builtin_expect(static_cast<int64_t>(byte) <= wholeLoads_, 1)) {
      std::memcpy(&bits, tile_ + byte, sizeof bits);
      bits = __builtin_bswap64(bits);
    } else {
      bits = LoadBigEndian64(frame_, readable_, start_ + byte);
    }
    window_ |= bits >> valid_;
    loaded_ += (63 - valid_) & ~7u;
    valid_ |= 56;
  }
  // Makes at least `bits` (at most 56) bits available.
  void RefillFor(unsigned bits) {
    if (valid_ < bits) Refill();
  }

  // The next 32 bits, the first at bit 31.
  uint32_t Peek32() const { return static_cast<uint32_t>(window_ >> 32); }
  // The next kBits (at most 26) bits. A refill leaves at least 56 bits and a
  // code takes at most 30, so these are right before the next refill too:
  // a decoder that takes its next table index here keeps the refill off the
  // chain from one code to the next.
  template <unsigned kBits>
  uint32_t PeekTop() const {
    static_assert(kBits >= 1 && kBits <= 26);
    return static_cast<uint32_t>(window_ >> (64 - kBits));
  }

  // Drops `bits` (at most the available bits).
  void Consume(unsigned bits) {
    window_ <<= bits;
    valid_ -= bits;
  }

  // Takes `bits` (0 to 32, at most the available bits) as an unsigned value.
  uint32_t Take(unsigned bits) {
    const uint32_t value = static_cast<uint32_t>((window_ >> 32) >> (32 - bits));
    Consume(bits);
    return value;
  }

  // Bits of the tile consumed so far.
  int64_t Position() const { return static_cast<int64_t>(loaded_ - valid_); }
  bool Overrun() const { return Position() > budget_; }

  // An unassigned code: from here on every budget test fails.
  void Abandon() { budget_ = -1; }

 private:
  const uint8_t* frame_;
  const uint8_t* tile_;  // the tile's first byte (when any load there is whole)
  uint64_t readable_;
  int64_t wholeLoads_;
  uint64_t start_;
  int64_t budget_;
  uint64_t window_ = 0;
  unsigned valid_ = 0;    // 0 to 63
  uint64_t loaded_ = 0;   // bits counted as loaded, whole bytes
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
