#pragma once
// Reads a fuzzer's input front to back: bytes, 16-bit values and raw float
// bits, zeros once it is used up, and the rest of it cycled for sample data.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrix::fuzz {

class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t Next16() { return Next() | (std::uint32_t{Next()} << 8); }
  float NextFloat() {
    std::uint32_t bits = Next16() | (Next16() << 16);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // The rest, cycled (zeros when nothing is left).
  std::uint8_t Cycled(std::size_t i) const { return pos_ < size_ ? data_[pos_ + i % (size_ - pos_)] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace kestrix::fuzz
