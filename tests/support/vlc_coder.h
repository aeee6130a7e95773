#pragma once
// Writes the variable-length codes of the tile bitstream: first-coefficient
// differences, remaining-coefficient (run, level) codes, ZRL and end of block,
// and whole coding-mode-0 blocks from their levels in coding order.
#include <cstdint>
#include <span>

#include "tests/support/bit_writer.h"

namespace kestrix::test {

struct Code {
  uint32_t bits;
  unsigned length;
};

// The size category of a value: the bit length of |value| (0 for 0).
unsigned SizeCategory(int32_t value);
// The `size` bits whose extended value is `value` (the inverse of ExtendLevel).
uint32_t LevelBits(int32_t value, unsigned size);

Code DcPrefix(unsigned size);            // size 0-15
Code AcPrefix(int run, unsigned size);   // run 0-15, size 1-12
Code EobCode();
Code ZrlCode();

// A first-coefficient difference, -32767..32767.
void PutDcDifference(BitWriter& out, int32_t difference);
// A remaining-coefficient code: `run` (0-15) skipped positions, then a
// non-zero level of -4095..4095.
void PutAc(BitWriter& out, int run, int32_t level);
void PutEob(BitWriter& out);
void PutZrl(BitWriter& out);

// A coding-mode-0 block from its levels in coding order (index 0 the first
// coefficient, the rest at most 4095 in magnitude): the difference to
// `predictor` (which then takes the first level), runs of zeros as ZRL codes
// where they exceed 15, and the end-of-block code.
void EncodeMode0Block(BitWriter& out, int32_t& predictor, std::span<const int32_t> levels);

}  // namespace kestrix::test
