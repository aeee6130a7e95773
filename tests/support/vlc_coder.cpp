#include "tests/support/vlc_coder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "isa/coefficient_codes.h"

namespace kestrix::test {
namespace {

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
  for (const CodeWord& word : kDcCodeWords) {
    if (word.size == size) return FromString(word.bits);
  }
  throw std::invalid_argument("DcPrefix: no code for size " + std::to_string(size));
}

Code AcPrefix(int run, unsigned size) {
  for (const CodeWord& word : kAcCodeWords) {
    if (word.run == run && word.size == size) return FromString(word.bits);
  }
  throw std::invalid_argument("AcPrefix: no code for " + std::to_string(run) + "/" + std::to_string(size));
}

Code EobCode() { return AcPrefix(kEobRun, 0); }
Code ZrlCode() { return AcPrefix(kZrlRun, 0); }

void PutDcDifference(BitWriter& out, int32_t difference) {
  const unsigned size = SizeCategory(difference);
  if (size > static_cast<unsigned>(kMaxDcSize)) throw std::invalid_argument("PutDcDifference: out of range");
  Put(out, DcPrefix(size));
  out.Put(LevelBits(difference, size), size);
}

void PutAc(BitWriter& out, int run, int32_t level) {
  const unsigned size = SizeCategory(level);
  if (level == 0 || size > static_cast<unsigned>(kMaxAcSize)) throw std::invalid_argument("PutAc: level out of range");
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
