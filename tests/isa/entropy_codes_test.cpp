// The code lists, their lookup tables and the level rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "isa/coefficient_tables.h"
#include "tests/support/vlc_coder.h"

namespace kestrix {
namespace {

// Checks the decoder's code lists as prefix codes, compares them with the encoder's own tables,
// and looks each code up as the decoder would. The list checks come first in the argument: once
// each symbol is known to be present, agreement entry by entry covers the whole code. Lookups take
// a 32-bit window with the code at its top, so the bits after it are varied to show they do not
// matter. The level rule is checked separately, by formula and by table.
uint32_t TopBits(const std::string& bits, uint32_t fill) {
  // `bits` first, then the top bits of `fill`.
  uint32_t top = 0;
  for (size_t i = 0; i < 32; ++i) {
    // Fill bits are used from bit 31 down. "1010" gives 0xA0000000 with a zero fill and 0xAFFFFFFF
    // with all ones.
    const uint32_t bit = i < bits.size() ? (bits[i] == '1') : (fill >> (31 - (i - bits.size()))) & 1;
    top = (top << 1) | bit;
  }
  return top;
}

// A code of n bits claims 1 / 2^n of the code space, so a prefix-free list without gaps sums to 1
// and each unassigned 16-bit pattern lowers the sum by 1 / 65536.
template <int kCount>
double KraftSum(const CodeWord (&codes)[kCount]) {
  double sum = 0;
  for (const CodeWord& code : codes) sum += 1.0 / static_cast<double>(uint64_t{1} << std::string(code.bits).size());
  return sum;
}

template <int kCount>
bool PrefixFree(const CodeWord (&codes)[kCount]) {
  for (const CodeWord& a : codes) {
    for (const CodeWord& b : codes) {
      const std::string sa = a.bits, sb = b.bits;
      // Entries are told apart by address, so two entries with the same bits also fail. A shorter
      // sb cannot match, as the compared piece is then shorter than sa.
      if (&a != &b && sb.compare(0, sa.size(), sa) == 0) return false;
    }
  }
  return true;
}

TEST(EntropyCodes, ListsArePrefixFreeWithTheDocumentedGaps) {
  EXPECT_TRUE(PrefixFree(kDcCodeWords));
  EXPECT_TRUE(PrefixFree(kAcCodeWords));
  // Three 16-bit patterns of the remaining-coefficient code are unassigned.
  EXPECT_DOUBLE_EQ(KraftSum(kAcCodeWords), 1.0 - 3.0 / 65536.0);
  // Every run/size pair once, plus EOB and ZRL.
  int seen[16][13] = {};
  int eob = 0;
  for (const CodeWord& code : kAcCodeWords) {
    // End of block is counted apart, before its special run value could be used as an index into
    // seen.
    if (code.run == kEobRun) {
      ++eob;
    } else {
      ASSERT_GE(code.run, 0);
      ASSERT_LE(code.size, kMaxAcSize);
      ++seen[code.run][code.size];
    }
  }
  EXPECT_EQ(eob, 1);
  for (int run = 0; run < 16; ++run) {
    for (int size = 1; size <= kMaxAcSize; ++size) EXPECT_EQ(seen[run][size], 1) << run << "/" << size;
    // Size 0 belongs to the zero-run code alone; any other run with it would be a stray entry.
    EXPECT_EQ(seen[run][0], run == kZrlRun ? 1 : 0);
  }
  bool sizes[16] = {};
  for (const CodeWord& code : kDcCodeWords) sizes[code.size] = true;
  for (bool present : sizes) EXPECT_TRUE(present);
}

// Goes by the length, so leading zeros are kept: value 1 with length 3 gives "001".
std::string BitsOf(test::Code code) {
  std::string bits;
  for (unsigned i = code.length; i-- > 0;) bits += (code.bits >> i) & 1 ? '1' : '0';
  return bits;
}

// The test encoder writes its codes from tables of its own; with every
// (run, size) pair listed once (above), agreeing entry by entry makes the
// decoder's lists and the encoder's tables the same codes.
TEST(EntropyCodes, DecoderListsMatchTheEncoderTables) {
  for (const CodeWord& code : kDcCodeWords) EXPECT_EQ(BitsOf(test::DcPrefix(code.size)), code.bits) << int{code.size};
  for (const CodeWord& code : kAcCodeWords) {
    // The size must be tested too, because the zero-run code shares its run value with ordinary
    // codes of sizes 1 to 12.
    const test::Code expected = code.run == kEobRun                     ? test::EobCode()
                                : code.run == kZrlRun && code.size == 0 ? test::ZrlCode()
                                                                        : test::AcPrefix(code.run, code.size);
    EXPECT_EQ(BitsOf(expected), code.bits) << int{code.run} << "/" << int{code.size};
  }
}

// Every code resolves to itself whatever follows it.
TEST(EntropyCodes, EveryCodeResolvesThroughItsTable) {
  // All zeros, all ones and a mixed pattern follow each code, so a table slot filled for just some
  // continuations is caught.
  for (uint32_t fill : {0u, 0xFFFFFFFFu, 0xA5C3F00Fu}) {
    for (const CodeWord& code : kDcCodeWords) {
      const CodeLookupEntry entry = ResolveCode(DcCodeTable, TopBits(code.bits, fill));
      ASSERT_TRUE(entry.IsLeaf()) << code.bits;
      EXPECT_EQ(entry.prefixLength, std::string(code.bits).size()) << code.bits;
      EXPECT_EQ(entry.size, code.size) << code.bits;
    }
    for (const CodeWord& code : kAcCodeWords) {
      const CodeLookupEntry entry = ResolveCode(AcCodeTable, TopBits(code.bits, fill));
      ASSERT_TRUE(entry.IsLeaf()) << code.bits;
      EXPECT_EQ(entry.prefixLength, std::string(code.bits).size()) << code.bits;
      EXPECT_EQ(entry.size, code.size) << code.bits;
      EXPECT_EQ(entry.run, code.run) << code.bits;
    }
  }
}

TEST(EntropyCodes, NamedCodesAndGaps) {
  struct Case {
    const char* bits;
    bool dc;
    bool assigned;
    int run;
    int size;
  };
  const Case cases[] = {
      {"00", true, true, 0, 0},
      {"11110", true, true, 0, 13},  // between the 5-bit codes of 6 and 7 and the 6-bit code of 8
      {"111110", true, true, 0, 8},
      {"1111111111110", true, true, 0, 15},
      {"1111110", true, false, 0, 0},
      {"1111111111111", true, false, 0, 0},
      {"111111111100", true, false, 0, 0},
      {"1010", false, true, kEobRun, 0},
      {"11111111001", false, true, kZrlRun, 0},
      {"00", false, true, 0, 1},
      {"111111111111111011", false, true, 15, 12},
      {"111111111010110101", false, true, 1, 11},
      {"1111111110000010", false, false, 0, 0},
      {"1111111110000011", false, false, 0, 0},
      {"1111111111111111", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Zeros follow the pattern, so a gap is tested with that one continuation.
    const uint32_t top = TopBits(c.bits, 0);
    const CodeLookupEntry entry = c.dc ? ResolveCode(DcCodeTable, top) : ResolveCode(AcCodeTable, top);
    EXPECT_EQ(entry.IsLeaf(), c.assigned) << c.bits;
    // An unassigned pattern has to be a non-leaf; the entry's other fields are not examined.
    if (!c.assigned) continue;
    EXPECT_EQ(entry.prefixLength, std::string(c.bits).size()) << c.bits;
    EXPECT_EQ(entry.size, c.size) << c.bits;
    if (!c.dc) {
      EXPECT_EQ(entry.run, c.run) << c.bits;
    }
  }
}

// Values with the top bit set stand for themselves; the others have 2^size - 1 subtracted. Size 2,
// bits 1 gives 1 - 3 = -2, and size 0 gives 0.
TEST(EntropyCodes, LevelRule) {
  struct Case {
    uint32_t bits;
    unsigned size;
    int32_t value;
  };
  const Case cases[] = {
      {0, 0, 0},        {0, 1, -1},         {1, 1, 1},        {0, 2, -3},         {1, 2, -2},
      {2, 2, 2},        {3, 2, 3},          {0, 12, -4095},   {2047, 12, -2048},  {2048, 12, 2048},
      {4095, 12, 4095}, {0, 15, -32767},    {32767, 15, 32767}, {16384, 15, 16384},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtendLevel(c.bits, c.size), c.value) << c.bits << "/" << c.size;
    // The table ends at the largest remaining-coefficient size, so sizes up to 15 are checked
    // through the rule alone.
    if (c.size <= static_cast<unsigned>(kMaxAcSize)) {
      // Sizes lie one after another, each starting at 2^size - 1: size 0 at index 0, size 1 at 1
      // and 2, size 2 at 3 to 6. Size 2, bits 1 is index 4.
      EXPECT_EQ(LevelTable[(1u << c.size) - 1 + c.bits], c.value) << c.bits << "/" << c.size;
    }
  }
  // The table agrees with the rule everywhere.
  for (unsigned size = 0; size <= 12; ++size) {
    // Sizes 0 to 12 together visit 8191 entries, each index once.
    for (uint32_t bits = 0; bits < (1u << size); ++bits) {
      ASSERT_EQ(LevelTable[(1u << size) - 1 + bits], ExtendLevel(bits, size));
    }
  }
}

}  // namespace
}  // namespace kestrix
