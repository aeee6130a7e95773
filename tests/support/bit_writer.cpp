/*
 * Packs bits into bytes, most significant first; all writes pass through Put, which keeps the bit
 * count and the byte vector in step.
 */
#include "tests/support/bit_writer.h"

#include <stdexcept>

namespace kestrix::test {

void BitWriter::Put(uint32_t value, unsigned bits) {
  if (bits > 32) throw std::invalid_argument("BitWriter::Put: more than 32 bits");
  for (unsigned i = bits; i-- > 0;) {
    // A new byte starts as zero, so only 1 bits need storing and the unused tail is already
    // padded.
    if (bitCount_ % 8 == 0) bytes_.push_back(0);
    // Put(5, 3) on an empty writer sets 0x80 and 0x20, giving 0xA0.
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bitCount_ % 8));
    ++bitCount_;
  }
}

void BitWriter::PutString(std::string_view bits) {
  for (char c : bits) {
    if (c != '0' && c != '1') throw std::invalid_argument("BitWriter::PutString: not a bit");
    Put(c == '1', 1);
  }
}

void BitWriter::Append(const BitWriter& other) {
  for (uint64_t i = 0; i < other.bitCount_; ++i) Put((other.bytes_[i / 8] >> (7 - i % 8)) & 1, 1);
}

void BitWriter::AlignToByte() {
  while (bitCount_ % 8 != 0) Put(0, 1);
}

}  // namespace kestrix::test
