#pragma once
// The interpolation weights of the reduced-resolution colour-difference
// reconstruction (table-B row bodies): ten sets of four, each an integer
// numerator over the set's denominator, stored in the kernel record as the
// nearest floats. Full scale and coding mode 0 use none (all zero); coding
// mode 1 uses equal weights. The
// table-B row bodies read them from the record only, so this table is the
// one place they are defined.
#include <cstdint>

namespace kestrix {

struct ChromaWeightTable {
  uint32_t denominator;  // 0: no weights
  uint16_t numerators[40];
};

// The weights of (coding mode, scale index); denominator 0 where none apply.
const ChromaWeightTable& ChromaWeightsFor(uint32_t codingMode, int32_t scaleIndex);

}  // namespace kestrix
