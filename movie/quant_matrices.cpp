/*
 * Builds the built-in quantiser matrices at compile time and hands out pointers to them by block
 * shape and variant. Variant 0 is flat, a single value per matrix, while variant 1 is copied from
 * the tables below. Both end up in one constant set, which the two lookup functions index without
 * copying, so callers share the same read-only storage.
 */
#include "movie/quant_matrices.h"

#include <cstddef>

namespace kestrix {
namespace {

constexpr int16_t kLumaShape0Variant1[8 * 8] = {
    38, 34, 33, 46, 64, 64, 64, 64,
    38, 38, 42, 52, 64, 64, 64, 64,
    42, 40, 46, 64, 64, 64, 64, 84,
    42, 48, 62, 64, 64, 64, 84, 84,
    50, 62, 64, 64, 64, 84, 84, 84,
    64, 64, 64, 64, 84, 84, 84, 84,
    64, 64, 64, 84, 84, 84, 84, 84,
    64, 64, 84, 84, 84, 84, 84, 84,
};

// Half as many rows as the luma table of the same shape: 4 rows of 8, so the entry at row 2,
// column 3 is index 2 * 8 + 3 = 19, which holds 72.
constexpr int16_t kChromaShape0Variant1[4 * 8] = {
    36, 33, 36, 44, 50, 68, 80, 80,
    36, 36, 38, 50, 70, 80, 80, 80,
    38, 38, 52, 72, 80, 80, 80, 80,
    44, 54, 74, 80, 80, 80, 80, 80,
};

constexpr int16_t kLumaShape1Variant1[12 * 12] = {
    57, 53, 50, 50, 62, 77, 96, 96, 96, 96, 96, 96,
    57, 56, 56, 59, 69, 81, 96, 96, 96, 96, 96, 96,
    59, 57, 60, 65, 77, 87, 96, 96, 96, 96, 102, 105,
    63, 60, 63, 69, 87, 96, 96, 96, 96, 96, 116, 126,
    63, 66, 74, 84, 92, 96, 96, 96, 102, 116, 122, 126,
    66, 74, 83, 93, 95, 96, 96, 102, 113, 126, 126, 126,
    75, 87, 93, 96, 96, 96, 96, 116, 126, 126, 126, 126,
    89, 93, 95, 96, 96, 102, 116, 122, 126, 126, 126, 126,
    96, 96, 96, 96, 102, 113, 126, 126, 126, 126, 126, 126,
    96, 96, 96, 96, 116, 126, 126, 126, 126, 126, 126, 126,
    96, 96, 102, 116, 122, 126, 126, 126, 126, 126, 126, 126,
    96, 96, 105, 126, 126, 126, 126, 126, 126, 126, 126, 126,
};

constexpr int16_t kChromaShape1Variant1[6 * 12] = {
    54, 51, 51, 54, 62, 69, 75, 92, 108, 120, 120, 120,
    54, 53, 53, 56, 66, 80, 95, 107, 116, 120, 120, 120,
    54, 54, 57, 63, 78, 93, 110, 116, 120, 120, 120, 120,
    57, 57, 63, 78, 98, 111, 120, 120, 120, 120, 120, 120,
    63, 69, 81, 99, 110, 117, 120, 120, 120, 120, 120, 120,
    66, 75, 90, 111, 117, 120, 120, 120, 120, 120, 120, 120,
};

// Rows 6 and 7 stay zero.
constexpr int16_t kLumaShape2Variant1[8 * 12] = {
    40, 37, 35, 35, 43, 54, 68, 68, 68, 68, 68, 68,
    42, 41, 43, 46, 56, 63, 68, 68, 68, 68, 74, 77,
    45, 49, 55, 62, 66, 68, 68, 70, 75, 85, 87, 89,
    59, 64, 66, 68, 68, 70, 76, 84, 89, 89, 89, 89,
    68, 68, 68, 68, 80, 87, 89, 89, 89, 89, 89, 89,
    68, 68, 74, 89, 89, 89, 89, 89, 89, 89, 89, 89,
};

constexpr int16_t kChromaShape2Variant1[6 * 12] = {
    38, 36, 36, 38, 43, 49, 53, 65, 76, 85, 85, 85,
    38, 37, 37, 39, 47, 56, 67, 75, 82, 85, 85, 85,
    38, 38, 40, 45, 55, 66, 77, 82, 85, 85, 85, 85,
    40, 40, 45, 55, 69, 78, 85, 85, 85, 85, 85, 85,
    45, 49, 57, 70, 77, 83, 85, 85, 85, 85, 85, 85,
    47, 53, 64, 78, 83, 85, 85, 85, 85, 85, 85, 85,
};

// N is deduced from the destination, so the default covers the whole matrix. A smaller count
// leaves the tail as it was; a count above N would write past the array, which constant evaluation
// rejects at compile time.
template <size_t N>
constexpr void Fill(int16_t (&matrix)[N], int16_t value, size_t count = N) {
  for (size_t i = 0; i < count; ++i) matrix[i] = value;
}

// Both arrays must have the same N or the call does not compile. Only the total is checked: the
// two 6 * 12 chroma tables could be swapped unnoticed.
template <size_t N>
constexpr void Copy(int16_t (&matrix)[N], const int16_t (&source)[N]) {
  for (size_t i = 0; i < N; ++i) matrix[i] = source[i];
}

constexpr QuantMatrixSet MakeBuiltInQuantMatrices() {
  // The braces zero every element, which the partly filled matrices below rely on.
  QuantMatrixSet set{};
  Fill(set.lumaShape0[0], 33);
  Fill(set.chromaShape0[0], 33);
  Fill(set.lumaShape1[0], 50);
  Fill(set.chromaShape1[0], 50);
  // Fills 72 of the 96 entries, so rows 6 and 7 stay zero as in variant 1.
  Fill(set.lumaShape2[0], 35, 6 * 12);
  Fill(set.chromaShape2[0], 35);
  Copy(set.lumaShape0[1], kLumaShape0Variant1);
  Copy(set.chromaShape0[1], kChromaShape0Variant1);
  Copy(set.lumaShape1[1], kLumaShape1Variant1);
  Copy(set.chromaShape1[1], kChromaShape1Variant1);
  Copy(set.lumaShape2[1], kLumaShape2Variant1);
  Copy(set.chromaShape2[1], kChromaShape2Variant1);
  return set;
}

}  // namespace

// constinit forces the set to be built during compilation, so other static initialisers can read
// it whatever their order.
constinit const QuantMatrixSet BuiltInQuantMatrices = MakeBuiltInQuantMatrices();

const int16_t* BuiltInLumaQuantMatrix(uint32_t blockShape, uint32_t variant) {
  // Only the low bit counts: 2 selects variant 0 and 3 selects variant 1.
  variant &= 1;
  switch (blockShape) {
    case 0: return BuiltInQuantMatrices.lumaShape0[variant];
    case 1: return BuiltInQuantMatrices.lumaShape1[variant];
    case 2: return BuiltInQuantMatrices.lumaShape2[variant];
    // An unknown shape yields null, so callers must check before reading. The pointer carries no
    // length; the shape implies 64, 144 or 96 entries.
    default: return nullptr;
  }
}

// Works like the luma lookup, but the lengths for shapes 0, 1 and 2 are 32, 72 and 72 entries.
const int16_t* BuiltInChromaQuantMatrix(uint32_t blockShape, uint32_t variant) {
  variant &= 1;
  switch (blockShape) {
    case 0: return BuiltInQuantMatrices.chromaShape0[variant];
    case 1: return BuiltInQuantMatrices.chromaShape1[variant];
    case 2: return BuiltInQuantMatrices.chromaShape2[variant];
    default: return nullptr;
  }
}

}  // namespace kestrix
