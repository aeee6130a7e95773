#pragma once
// Built-in quantisation matrices of coding modes 1-3: signed 16-bit values,
// row by row, a row being one block row of coefficient columns. Every
// (plane kind, block shape) has two variants; variant 0 is flat.

#include <cstdint>

namespace kestrix {

struct QuantMatrixSet {
  int16_t lumaShape0[2][8 * 8];
  int16_t chromaShape0[2][4 * 8];
  int16_t lumaShape1[2][12 * 12];
  int16_t chromaShape1[2][6 * 12];
  int16_t lumaShape2[2][8 * 12];  // rows 6 and 7 are zero in both variants
  int16_t chromaShape2[2][6 * 12];
};

extern const QuantMatrixSet BuiltInQuantMatrices;

// The built-in matrix for a block shape (0-2) and variant (0 or 1); null for
// any other block shape.
const int16_t* BuiltInLumaQuantMatrix(uint32_t blockShape, uint32_t variant);
const int16_t* BuiltInChromaQuantMatrix(uint32_t blockShape, uint32_t variant);

}  // namespace kestrix
