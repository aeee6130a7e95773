/*
 * Selects integer interpolation weights by coding mode and scale index from constant tables. Each
 * set of four numerators adds up to its table's denominator, so the weights of a set sum to one.
 * The lookup returns references to static tables, which need no locking and no release.
 */
#include "jobs/chroma_weights.h"

namespace kestrix {
namespace {

constexpr ChromaWeightTable kNone{};

// Coding mode 1 at reduced scale: nothing places its difference samples off
// their quads' centres, so every set is four equal weights. All-zero sets
// would make every reconstructed colour difference 0 / 0.
constexpr ChromaWeightTable kMode1{4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

// Indexed by scale index - 1.
constexpr ChromaWeightTable kMode2[3] = {
    {144, {35, 25, 35, 49, 5,  55, 77, 7,  77, 55, 5,  7,  11, 121, 11, 1,  20, 4,  20, 100,
           11, 1,  11, 121, 5, 7,  77, 55, 77, 7,  5,  55, 35, 49,  35, 25, 20, 100, 20, 4}},
    {36, {8, 4, 8, 16, 2, 10, 20, 4, 20, 10, 2, 4, 5, 25, 5, 1, 8, 4, 8, 16,
          5, 1, 5, 25, 2, 4,  20, 10, 20, 4, 2, 10, 8, 16, 8, 4, 8, 16, 8, 4}},
    {576, {119, 49,  119, 289, 35,  133, 323, 85,  323, 133, 35,  85,  95,  361,
           95,  25,  140, 100, 140, 196, 95,  25,  95,  361, 35,  85,  323, 133,
           323, 85,  35,  133, 119, 289, 119, 49,  140, 196, 140, 100}},
};
// The second twenty numerators of each row repeat the first twenty. The first set at scale index 1
// is 7 + 5 + 15 + 21 = 48, its denominator.
constexpr ChromaWeightTable kMode3[3] = {
    {48, {7, 5, 15, 21, 1, 11, 33, 3, 21, 15, 5, 7, 3, 33, 11, 1, 20, 4, 4, 20,
          7, 5, 15, 21, 1, 11, 33, 3, 21, 15, 5, 7, 3, 33, 11, 1, 20, 4, 4, 20}},
    {24, {4, 2, 6, 12, 1, 5, 15, 3, 12, 6, 2, 4, 3, 15, 5, 1, 8, 4, 4, 8,
          4, 2, 6, 12, 1, 5, 15, 3, 12, 6, 2, 4, 3, 15, 5, 1, 8, 4, 4, 8}},
    {96, {17, 7,  21, 51, 5,  19, 57, 15, 51, 21, 7,  17, 15, 57, 19, 5,  28, 20, 20, 28,
          17, 7,  21, 51, 5,  19, 57, 15, 51, 21, 7,  17, 15, 57, 19, 5,  28, 20, 20, 28}},
};

}  // namespace

const ChromaWeightTable& ChromaWeightsFor(uint32_t codingMode, int32_t scaleIndex) {
  // Tested first because it keeps scaleIndex - 1 within 0..2 for the arrays below; it also gives
  // mode 1 no weights at full scale.
  if (scaleIndex < 1 || scaleIndex > 3) return kNone;
  if (codingMode == 1) return kMode1;
  if (codingMode == 2) return kMode2[scaleIndex - 1];
  if (codingMode == 3) return kMode3[scaleIndex - 1];
  return kNone;
}

}  // namespace kestrix
