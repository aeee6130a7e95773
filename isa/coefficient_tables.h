#pragma once
// Lookup tables for the two code lists of coefficient_codes.h: the top bits of
// the bit window are resolved eight bits at a time through 256-entry tables,
// and a level's value comes from LevelTable. Everything is built at compile time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "isa/coefficient_codes.h"
#include "isa/build_namespace.h"

namespace kestrix {

// One slot of a 256-entry table. A leaf has prefixLength > 0 (the whole prefix,
// counted from the first bit looked at); a branch has prefixLength 0 and the
// index of the table for the next eight bits in `next`; a slot with neither
// belongs to no code.
struct CodeLookupEntry {
  uint8_t prefixLength = 0;
  uint8_t size = 0;
  int8_t run = 0;
  uint8_t next = 0;

  constexpr bool IsLeaf() const { return prefixLength != 0; }
  constexpr bool IsBranch() const { return prefixLength == 0 && next != 0; }
};

// The tree of 256-entry tables, and beside it one direct table indexed by the
// top kDirectBits bits that holds the leaf of every code of at most that many
// bits: the common short codes resolve in one lookup without a branch on the
// tree. Direct slots of longer codes (and of unassigned patterns) are no leaf.
template <int kTables, int kDirectBits>
struct CodeLookup {
  std::array<std::array<CodeLookupEntry, 256>, kTables> tables{};
  std::array<CodeLookupEntry, (1u << kDirectBits)> direct{};
};

namespace code_lookup_detail {

constexpr int Length(const char* bits) {
  int n = 0;
  while (bits[n] != '\0') ++n;
  return n;
}

constexpr uint32_t Value(const char* bits) {
  uint32_t v = 0;
  for (int i = 0; bits[i] != '\0'; ++i) v = (v << 1) | static_cast<uint32_t>(bits[i] == '1');
  return v;
}

// Walks (and, when `tables` is given, fills) the branch structure; returns the
// number of tables the code list needs.
template <int kCount, int kTables, int kDirectBits>
constexpr int Build(const CodeWord (&codes)[kCount], CodeLookup<kTables, kDirectBits>* lookup) {
  // Branch slots of the table tree, tracked separately so the count pass works
  // without a table to write into.
  struct Branch {
    int table;
    uint32_t index;
    int child;
  };
  std::array<Branch, 64> branches{};
  int branchCount = 0;
  int tableCount = 1;
  for (const CodeWord& code : codes) {
    const int length = Length(code.bits);
    const uint32_t value = Value(code.bits);
    int table = 0;
    int consumed = 0;
    while (length - consumed > 8) {
      const uint32_t index = (value >> (length - consumed - 8)) & 0xFF;
      int child = -1;
      for (int b = 0; b < branchCount; ++b) {
        if (branches[b].table == table && branches[b].index == index) child = branches[b].child;
      }
      if (child < 0) {
        child = tableCount++;
        branches[branchCount++] = {table, index, child};
        if (lookup) lookup->tables[table][index].next = static_cast<uint8_t>(child);
      }
      table = child;
      consumed += 8;
    }
    if (lookup && length <= kDirectBits) {
      const uint32_t base = value << (kDirectBits - length);
      for (uint32_t j = 0; j < (1u << (kDirectBits - length)); ++j) {
        CodeLookupEntry& slot = lookup->direct[base + j];
        slot.prefixLength = static_cast<uint8_t>(length);
        slot.size = code.size;
        slot.run = code.run;
      }
    }
    if (lookup) {
      const int rest = length - consumed;
      const uint32_t base = (value & ((1u << rest) - 1)) << (8 - rest);
      for (uint32_t j = 0; j < (1u << (8 - rest)); ++j) {
        CodeLookupEntry& slot = lookup->tables[table][base + j];
        slot.prefixLength = static_cast<uint8_t>(length);
        slot.size = code.size;
        slot.run = code.run;
      }
    }
  }
  return tableCount;
}

template <int kCount>
constexpr int TablesNeeded(const CodeWord (&codes)[kCount]) {
  return Build<kCount, 1, 1>(codes, nullptr);
}

template <int kTables, int kDirectBits, int kCount>
constexpr CodeLookup<kTables, kDirectBits> MakeLookup(const CodeWord (&codes)[kCount]) {
  CodeLookup<kTables, kDirectBits> lookup{};
  Build(codes, &lookup);
  return lookup;
}

}  // namespace code_lookup_detail

// Direct widths: the first-coefficient prefixes up to 9 bits (all but those of
// sizes 9 to 15) and the remaining-coefficient prefixes up to 11 bits, in 2 KiB
// and 8 KiB.
inline constexpr int kDcDirectBits = 9;
inline constexpr int kAcDirectBits = 11;
inline constexpr CodeLookup<code_lookup_detail::TablesNeeded(kDcCodeWords), kDcDirectBits> DcCodeTable =
    code_lookup_detail::MakeLookup<code_lookup_detail::TablesNeeded(kDcCodeWords), kDcDirectBits>(kDcCodeWords);
inline constexpr CodeLookup<code_lookup_detail::TablesNeeded(kAcCodeWords), kAcDirectBits> AcCodeTable =
    code_lookup_detail::MakeLookup<code_lookup_detail::TablesNeeded(kAcCodeWords), kAcDirectBits>(kAcCodeWords);

// The direct slots of the remaining-coefficient codes once more, as the
// coding-mode-0 loop reads them: the length of the whole code (prefix and
// level bits) comes first, so that the window shift takes it straight from the
// loaded slot. A length of 0 marks a code longer than kAcDirectBits prefix
// bits (or an unassigned pattern): ResolveCode has it.
struct DirectAcCode {
  uint8_t length = 0;
  int8_t run = 0;
  uint16_t levelMask = 0;  // 2^size - 1 for `size` level bits: their mask and their LevelTable base
};
inline constexpr std::array<DirectAcCode, (1u << kAcDirectBits)> AcDirectCodes = [] {
  std::array<DirectAcCode, (1u << kAcDirectBits)> codes{};
  for (size_t i = 0; i < codes.size(); ++i) {
    const CodeLookupEntry& entry = AcCodeTable.direct[i];
    if (!entry.IsLeaf()) continue;
    codes[i] = {static_cast<uint8_t>(entry.prefixLength + entry.size), entry.run,
                static_cast<uint16_t>((1u << entry.size) - 1)};
  }
  return codes;
}();

// The longest code (prefix and level bits) with a direct slot.
inline constexpr int kMaxDirectAcLength = [] {
  int longest = 0;
  for (const DirectAcCode& code : AcDirectCodes) longest = code.length > longest ? code.length : longest;
  return longest;
}();

// Runs of whole remaining-coefficient codes, for a decoder that only passes
// over a block's codes: slot i says how many of the kAcSkipBits bits i (first
// bit the most significant) are whole codes, taken up to and including an
// end-of-block code (kAcSkipEndsBlock set when one ends the run). Where the
// first code has more bits than the slot but a direct prefix, the slot holds
// that code's length instead, so that one lookup passes over it too; 0 where
// the prefix is longer (or unassigned).
inline constexpr int kAcSkipBits = 12;
inline constexpr uint8_t kAcSkipEndsBlock = 0x80;
inline constexpr uint8_t kAcSkipLengthMask = 0x1F;
inline constexpr std::array<uint8_t, (1u << kAcSkipBits)> AcSkipRuns = [] {
  // A code missing from the direct slots only ends a run early.
  static_assert(kAcSkipBits >= kAcDirectBits && kAcSkipBits <= 15);
  static_assert(kMaxAcPrefixBits + kMaxAcSize <= kAcSkipLengthMask);
  std::array<uint8_t, (1u << kAcSkipBits)> runs{};
  for (uint32_t bits = 0; bits < runs.size(); ++bits) {
    int taken = 0;
    bool ended = false;
    while (!ended) {
      const uint32_t following = (bits << taken) & ((1u << kAcSkipBits) - 1);
      const DirectAcCode& code = AcDirectCodes[following >> (kAcSkipBits - kAcDirectBits)];
      if (code.length == 0) break;
      if (code.length > kAcSkipBits - taken) {
        if (taken == 0) taken = code.length;
        break;
      }
      taken += code.length;
      ended = code.run == kEobRun;
    }
    runs[bits] = static_cast<uint8_t>(taken | (ended ? kAcSkipEndsBlock : 0));
  }
  return runs;
}();

// The level of every size 0-12 and level bits x, at index 2^size - 1 + x:
// 0 for size 0; x when its top bit is set; x - (2^size - 1) otherwise.
inline constexpr int kLevelTableSize = (1 << (kMaxAcSize + 1)) - 1;
inline constexpr std::array<int16_t, kLevelTableSize> LevelTable = [] {
  std::array<int16_t, kLevelTableSize> table{};
  for (unsigned size = 1; size <= static_cast<unsigned>(kMaxAcSize); ++size) {
    for (uint32_t bits = 0; bits < (1u << size); ++bits) {
      const int32_t value = bits >> (size - 1) ? static_cast<int32_t>(bits)
                                               : static_cast<int32_t>(bits) - static_cast<int32_t>((1u << size) - 1);
      table[(1u << size) - 1 + bits] = static_cast<int16_t>(value);
    }
  }
  return table;
}();

inline namespace KX_BUILD_NAMESPACE {

// The entry of the code at the top of `top` (the next 32 bits of the stream,
// the first at bit 31). An unassigned pattern gives an entry that is neither
// leaf nor branch. The entry is the table's own slot, so that a decoder loads
// just the fields it uses.
template <int kTables, int kDirectBits>
inline const CodeLookupEntry& ResolveCode(const CodeLookup<kTables, kDirectBits>& lookup, uint32_t top) {
  const CodeLookupEntry& direct = lookup.direct[top >> (32 - kDirectBits)];
  if (__builtin_expect(direct.IsLeaf(), 1)) return direct;
  const CodeLookupEntry* entry = &lookup.tables[0][top >> 24];
  int shift = 16;
  while (entry->IsBranch() && shift >= 0) {
    entry = &lookup.tables[entry->next][(top >> shift) & 0xFF];
    shift -= 8;
  }
  return *entry;
}

// The value of `size` (0-15) suffix or level bits, by the rule of LevelTable.
// Without a branch: the sign of a first coefficient is as good as random.
inline int32_t ExtendLevel(uint32_t bits, unsigned size) {
  // 1 when the top bit of the `size` bits is set (0 for size 0, where bits is 0).
  const uint32_t positive = static_cast<uint32_t>((uint64_t{bits} << 1) >> size);
  const uint32_t offset = (positive - 1) & ((1u << size) - 1);
  return static_cast<int32_t>(bits - offset);
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
