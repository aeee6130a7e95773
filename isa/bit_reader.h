#pragma once
// The MSB-first bit reader of a coding-mode-0 tile. It keeps the bit position
// and a 64-bit window whose top bit is the bit there. A refill reloads the
// window with one 8-byte big-endian load at the position's byte, shifted by
// the position's bit: at least 57 bits, so any code with its level or suffix
// bits (at most 30 bits) is taken without a further refill, and the window
// holds the stream from the position on however the refills fell.
//
// Loads never leave the frame buffer: bytes past the frame bitstream and its
// read-ahead margin read as zeros. The budget of a tile is its extent, cut at
// the end of the frame bitstream, so a hostile offset table cannot make a
// tile run on through zeros.
//
// The budget test after each code is also the only bounds test of the
// loads: it passes without further work while the position is short of both
// the budget and the last bytes of the buffer. Past either it moves the
// reader onto a copy of the next bytes (zeros past the buffer) so that the
// refills that follow, up to kUncheckedBits later, load whole words. A
// decoder therefore tests the budget at least every kUncheckedBits bits (a
// code and a field at most), as the coefficient decoders do.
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
  // Bits a decoder may consume after a passing budget test before its next
  // refill (and after a failing one, before the next test).
  static constexpr int64_t kUncheckedBits = 128;

  // Where the reader copies the buffer's last bytes. It lives beside the
  // reader, not in it, so that the reader's fields stay in registers.
  struct CopyBuffer {
    uint8_t bytes[128];
  };

  // `frame` is the first byte of the frame bitstream and `frameSize` its size
  // in bytes; the tile's bits are the `size` bytes at `offset` from `frame`.
  // Nothing at or past `bufferSize` bytes from `frame` is loaded either.
  TileBitReader(CopyBuffer& copy, const uint8_t* frame, uint64_t frameSize, uint32_t offset, uint32_t size,
                uint64_t bufferSize = UINT64_MAX)
      : frame_(frame), readable_(std::min(frameSize + kBitstreamReadAhead, bufferSize)), start_(offset),
        copy_(copy.bytes) {
    const uint64_t inFrame = frameSize > offset ? frameSize - offset : 0;
    budget_ = static_cast<int64_t>(8 * std::min<uint64_t>(size, inFrame));
    data_ = frame + std::min<uint64_t>(start_, readable_);
    const int64_t loadable = LoadLimit(readable_ > start_ ? readable_ - start_ : 0);
    limit_ = std::min(budget_, loadable);
    if (loadable < 0) MoveToCopy();
  }

  // Before each code or field: makes at least 57 bits available.
  KX_KERNEL_INLINE void Refill() {
    uint64_t bits;
    std::memcpy(&bits, data_ + (bit_ >> 3), sizeof bits);
    window_ = __builtin_bswap64(bits) << (bit_ & 7);
  }

  // A refill in two halves, for a loop that loads the next word while the
  // current code is still being resolved, so that the load is off the chain
  // from one code to the next: LoadAhead at the code, RefillFrom once its
  // length is known. The word holds the stream from the position's byte on.
  struct Lookahead {
    uint64_t word;
    unsigned offset;  // the position's bit in `word`
  };
  KX_KERNEL_INLINE Lookahead LoadAhead() const {
    uint64_t bits;
    std::memcpy(&bits, data_ + (bit_ >> 3), sizeof bits);
    return {__builtin_bswap64(bits), static_cast<unsigned>(bit_ & 7)};
  }
  // After `consumed` bits (at most 25) since LoadAhead: at least 39 bits
  // available (a budget test in between may have moved the reader; the word
  // is the stream all the same).
  void RefillFrom(const Lookahead& ahead, unsigned consumed) { window_ = ahead.word << (ahead.offset + consumed); }

  // The next 32 bits, the first at bit 31.
  uint32_t Peek32() const { return static_cast<uint32_t>(window_ >> 32); }
  // The next kBits bits (at most the available bits). Taken from the window
  // as the last code left it, before the next refill, they keep the refill
  // off the chain from one code to the next.
  template <unsigned kBits>
  uint32_t PeekTop() const {
    static_assert(kBits >= 1 && kBits <= 32);
    return static_cast<uint32_t>(window_ >> (64 - kBits));
  }

  // Drops `bits` (at most the available bits).
  void Consume(unsigned bits) {
    window_ <<= bits;
    bit_ += bits;
  }

  // Takes `bits` (0 to 32, at most the available bits) as an unsigned value.
  uint32_t Take(unsigned bits) {
    const uint32_t value = static_cast<uint32_t>((window_ >> 32) >> (32 - bits));
    Consume(bits);
    return value;
  }

  // Bits of the tile consumed so far.
  int64_t Position() const { return base_ + static_cast<int64_t>(bit_); }
  // The budget test.
  KX_KERNEL_INLINE bool Overrun() {
    if (__builtin_expect(static_cast<int64_t>(bit_) <= limit_, 1)) return false;
    return PastLimit();
  }

  // An unassigned code: from here on every budget test fails.
  void Abandon() {
    budget_ = -1;
    limit_ = -1 - base_;
  }

 private:
  static constexpr int64_t kCopyBytes = sizeof(CopyBuffer::bytes);

  // The last position, counted from the first of `bytes` loadable bytes,
  // from which refills kUncheckedBits further on still load whole words.
  static int64_t LoadLimit(uint64_t bytes) {
    return 8 * (static_cast<int64_t>(std::min<uint64_t>(bytes, uint64_t{1} << 40)) - 8) - kUncheckedBits - 8;
  }

  // Past the budget or near the end of the loadable bytes.
  bool PastLimit() {
    MoveToCopy();
    return Position() > budget_;
  }

  // Reads on from `copy_`, which holds the buffer's bytes from the position's
  // byte (zeros past the readable ones).
  void MoveToCopy() {
    const int64_t position = Position();
    const uint64_t byte = static_cast<uint64_t>(position) >> 3;
    for (int64_t i = 0; i < kCopyBytes; ++i) {
      const uint64_t at = start_ + byte + static_cast<uint64_t>(i);
      copy_[i] = at < readable_ ? frame_[at] : 0;
    }
    data_ = copy_;
    base_ = static_cast<int64_t>(8 * byte);
    bit_ = static_cast<uint64_t>(position & 7);
    limit_ = std::min(budget_ - base_, LoadLimit(kCopyBytes));
  }

  const uint8_t* data_;  // the byte that bit 0 of the position counts from
  uint64_t bit_ = 0;     // the position, counted from data_
  int64_t limit_;        // positions up to this one pass the budget test at once
  uint64_t window_ = 0;
  const uint8_t* frame_;
  uint64_t readable_;
  uint64_t start_;
  int64_t budget_;
  int64_t base_ = 0;     // the tile's bits before data_
  uint8_t* copy_;
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
