#pragma once
// MSB-first bit writer for building test bitstreams.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrix::test {

class BitWriter {
 public:
  // Appends the low `bits` bits of `value` (bits 0 to 32), most significant first.
  void Put(uint32_t value, unsigned bits);
  // Appends a string of '0' and '1'.
  void PutString(std::string_view bits);
  void Append(const BitWriter& other);
  // Pads with zero bits to a whole byte.
  void AlignToByte();

  uint64_t BitCount() const { return bitCount_; }
  // The bits so far, the last byte padded with zeros.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bitCount_ = 0;
};

}  // namespace kestrix::test
