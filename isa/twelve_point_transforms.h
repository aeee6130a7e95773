#pragma once
// Twelve-point inverse transforms of the coding-mode-2 blocks: 12x12 plane-0
// blocks and 12x6 difference blocks, with the conventions of
// isa/inverse_transforms.h (index u * V + v, pitch in bytes,
// factor rows h and vf). Each output row is 12 samples; the 4 samples after
// it are never written.
#include <cstdint>

#include "isa/lane_sets.h"

namespace kestrix {

template <class Lanes>
struct TwelvePointTransforms {
  static void ScaledInverseTransform12x12(std::uint16_t* destination, std::int32_t pitchBytes,
                                          const std::int16_t* coefficients, const float* h, const float* vf);
  static void ScaledInverseTransform12x6(std::int16_t* destination, std::int32_t pitchBytes,
                                         const std::int16_t* coefficients, const float* h, const float* vf);
};

extern template struct TwelvePointTransforms<scalar::Lanes>;
extern template struct TwelvePointTransforms<sse41::Lanes>;
extern template struct TwelvePointTransforms<avx::Lanes>;
extern template struct TwelvePointTransforms<avx2::Lanes>;

}  // namespace kestrix
