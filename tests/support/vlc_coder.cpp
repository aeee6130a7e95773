#include "tests/support/vlc_coder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kestrix::test {
namespace {

// The code tables as the format defines them, written out here on their own
// so that the encoder does not share the decoder's lists: a mistake in either
// shows as a disagreement (entropy_codes_test) or as a failed round trip.
constexpr unsigned kDcSizes = 16;  // 0-15
constexpr unsigned kAcSizes = 12;  // 1-12
constexpr int kRuns = 16;          // 0-15

// First-coefficient prefixes by size.
constexpr const char* kDcPrefixBySize[kDcSizes] = {
    "00",           "010",          "011",          "100",            // 0-3
    "101",          "110",          "11100",        "11101",          // 4-7
    "111110",       "111111110100", "111111110101", "111111110111",   // 8-11
    "111111101101", "11110",        "111111111110", "1111111111110",  // 12-15
};
// Remaining-coefficient prefixes by run and size.
constexpr const char* kAcPrefixByRunAndSize[kRuns][kAcSizes] = {
    // run 0, sizes 1-12
    {"00", "01", "100", "1011",
     "11010", "1111000", "11111000", "1111110110",
     "111111110100", "111111110101", "111111110111", "111111101101"},
    // run 1, sizes 1-12
    {"1100", "11011", "1111001", "111110110",
     "111111101100", "1111111110000100", "1111111110000101", "1111111110000110",
     "1111111110000111", "1111111110001000", "111111111010110101", "111111111010110110"},
    // run 2, sizes 1-12
    {"11100", "11111001", "1111110111", "1111111011100",
     "1111111110001001", "1111111110001010", "1111111110001011", "1111111110001100",
     "1111111110001101", "1111111110001110", "111111111010110111", "111111111011010101"},
    // run 3, sizes 1-12
    {"111010", "111110111", "1111111011101", "1111111110001111",
     "1111111110010000", "1111111110010001", "1111111110010010", "1111111110010011",
     "1111111110010100", "1111111110010101", "111111111011010110", "111111111011010111"},
    // run 4, sizes 1-12
    {"111011", "1111111000", "1111111110010110", "1111111110010111",
     "1111111110011000", "1111111110011001", "1111111110011010", "1111111110011011",
     "1111111110011100", "1111111110011101", "111111111011110101", "111111111011110110"},
    // run 5, sizes 1-12
    {"1111010", "1111111011110", "1111111110011110", "1111111110011111",
     "1111111110100000", "1111111110100001", "1111111110100010", "1111111110100011",
     "1111111110100100", "1111111110100101", "111111111011110111", "111111111100011001"},
    // run 6, sizes 1-12
    {"1111011", "111111110110", "1111111110100110", "1111111110100111",
     "1111111110101000", "1111111110101001", "1111111110101010", "1111111110101011",
     "1111111110101100", "111111111010110100", "111111111100011010", "111111111100011011"},
    // run 7, sizes 1-12
    {"11111010", "1111111011111", "1111111110101110", "1111111110101111",
     "1111111110110000", "1111111110110001", "1111111110110010", "1111111110110011",
     "1111111110110100", "111111111011010100", "111111111100111101", "111111111100111110"},
    // run 8, sizes 1-12
    {"111111000", "111111111000000", "1111111110110110", "1111111110110111",
     "1111111110111000", "1111111110111001", "1111111110111010", "1111111110111011",
     "1111111110111100", "111111111011110100", "111111111100111111", "111111111101100001"},
    // run 9, sizes 1-12
    {"111111001", "1111111110111110", "1111111110111111", "1111111111000000",
     "1111111111000001", "1111111111000010", "1111111111000011", "1111111111000100",
     "1111111111000101", "111111111100011000", "111111111101100010", "111111111101100011"},
    // run 10, sizes 1-12
    {"111111010", "1111111111000111", "1111111111001000", "1111111111001001",
     "1111111111001010", "1111111111001011", "1111111111001100", "1111111111001101",
     "1111111111001110", "111111111100111100", "111111111110000101", "111111111110000110"},
    // run 11, sizes 1-12
    {"1111111001", "1111111111010000", "1111111111010001", "1111111111010010",
     "1111111111010011", "1111111111010100", "1111111111010101", "1111111111010110",
     "1111111111010111", "111111111101100000", "111111111110000111", "111111111110101001"},
    // run 12, sizes 1-12
    {"1111111010", "1111111111011001", "1111111111011010", "1111111111011011",
     "1111111111011100", "1111111111011101", "1111111111011110", "1111111111011111",
     "1111111111100000", "111111111110000100", "111111111110101010", "111111111110101011"},
    // run 13, sizes 1-12
    {"11111111000", "1111111111100010", "1111111111100011", "1111111111100100",
     "1111111111100101", "1111111111100110", "1111111111100111", "1111111111101000",
     "1111111111101001", "111111111110101000", "111111111111010001", "111111111111010010"},
    // run 14, sizes 1-12
    {"1111111111101011", "1111111111101100", "1111111111101101", "1111111111101110",
     "1111111111101111", "1111111111110000", "1111111111110001", "1111111111110010",
     "1111111111110011", "111111111111010000", "111111111111010011", "111111111111111001"},
    // run 15, sizes 1-12
    {"1111111111110101", "1111111111110110", "1111111111110111", "1111111111111000",
     "1111111111111001", "1111111111111010", "1111111111111011", "1111111111111100",
     "1111111111111101", "111111111111111000", "111111111111111010", "111111111111111011"},
};
constexpr const char* kEobPrefix = "1010";
constexpr const char* kZrlPrefix = "11111111001";

Code FromString(const char* bits) {
  Code code{0, 0};
  for (const char* c = bits; *c; ++c) {
    code.bits = (code.bits << 1) | static_cast<uint32_t>(*c == '1');
    ++code.length;
  }
  return code;
}

void Put(BitWriter& out, Code code) { out.Put(code.bits, code.length); }

}  // namespace

unsigned SizeCategory(int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(std::abs(static_cast<int64_t>(value)));
  unsigned size = 0;
  while (magnitude) {
    ++size;
    magnitude >>= 1;
  }
  return size;
}

uint32_t LevelBits(int32_t value, unsigned size) {
  if (size == 0) return 0;
  const uint32_t mask = (1u << size) - 1;
  return value >= 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value + static_cast<int32_t>(mask));
}

Code DcPrefix(unsigned size) {
  if (size >= kDcSizes) throw std::invalid_argument("DcPrefix: no code for size " + std::to_string(size));
  return FromString(kDcPrefixBySize[size]);
}

Code AcPrefix(int run, unsigned size) {
  if (run < 0 || run >= kRuns || size < 1 || size > kAcSizes) {
    throw std::invalid_argument("AcPrefix: no code for " + std::to_string(run) + "/" + std::to_string(size));
  }
  return FromString(kAcPrefixByRunAndSize[run][size - 1]);
}

Code EobCode() { return FromString(kEobPrefix); }
Code ZrlCode() { return FromString(kZrlPrefix); }

void PutDcDifference(BitWriter& out, int32_t difference) {
  const unsigned size = SizeCategory(difference);
  if (size >= kDcSizes) throw std::invalid_argument("PutDcDifference: out of range");
  Put(out, DcPrefix(size));
  out.Put(LevelBits(difference, size), size);
}

void PutAc(BitWriter& out, int run, int32_t level) {
  const unsigned size = SizeCategory(level);
  if (level == 0 || size > kAcSizes) throw std::invalid_argument("PutAc: level out of range");
  Put(out, AcPrefix(run, size));
  out.Put(LevelBits(level, size), size);
}

void PutEob(BitWriter& out) { Put(out, EobCode()); }
void PutZrl(BitWriter& out) { Put(out, ZrlCode()); }

void EncodeMode0Block(BitWriter& out, int32_t& predictor, std::span<const int32_t> levels) {
  if (levels.empty()) throw std::invalid_argument("EncodeMode0Block: no first coefficient");
  PutDcDifference(out, levels[0] - predictor);
  predictor = levels[0];
  size_t last = 0;
  for (size_t k = 1; k < levels.size(); ++k) {
    if (levels[k] == 0) continue;
    size_t run = k - last - 1;
    for (; run > 15; run -= 16) PutZrl(out);
    PutAc(out, static_cast<int>(run), levels[k]);
    last = k;
  }
  PutEob(out);
}

}  // namespace kestrix::test
