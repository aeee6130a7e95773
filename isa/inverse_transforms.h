#pragma once
// Inverse DCT-II transforms of decoded coefficient blocks into plane samples,
// in single precision with a fixed order of operations, so every build gives
// the same bits.
//
// Coefficient blocks: a block named UxV stores frequency (u, v) (u horizontal,
// v vertical) at index u * V + v. A transform reads only its block and writes
// exactly its output samples: plane 0 receives 0..4095, the difference planes
// -2048..2047.
//
// Row pitch: every member takes it in bytes, so a plane's stride need not be a
// multiple of 8 samples. The scaled members (coding modes 1 to 3) take per-frequency factor rows h (horizontal) and vf (vertical), normally
// rows of TransformFactors.
//
// Instantiated for scalar::Lanes (the reference) and sse41::Lanes.
#include <cstdint>

#include "isa/lane_sets.h"

namespace kestrix {

template <class Lanes>
struct InverseTransforms {
  // Coding mode 0 (pitch in bytes).
  static void InverseTransform8x8(std::uint16_t* destination, std::int32_t pitchBytes,
                                  const std::int16_t* coefficients);
  static void InverseTransform8x4(std::int16_t* destination, std::int32_t pitchBytes,
                                  const std::int16_t* coefficients);
  // Box means of the full transforms: each sample is the mean of a 2x2
  // (8x8To4x4, 8x4To4x2) or 4x4 (8x8To2x2, 8x4To2x1) group.
  static void InverseTransform8x8To4x4(std::uint16_t* destination, std::int32_t pitchBytes,
                                       const std::int16_t* coefficients);
  static void InverseTransform8x8To2x2(std::uint16_t* destination, std::int32_t pitchBytes,
                                       const std::int16_t* coefficients);
  static void InverseTransform8x4To4x2(std::int16_t* destination, std::int32_t pitchBytes,
                                       const std::int16_t* coefficients);
  // Writes two samples of one row; the pitch is not used.
  static void InverseTransform8x4To2x1(std::int16_t* destination, std::int32_t unusedPitch,
                                       const std::int16_t* coefficients);

  // Coding modes 1 to 3.
  static void ScaledInverseTransform8x8(std::uint16_t* destination, std::int32_t pitchBytes,
                                        const std::int16_t* coefficients, const float* h, const float* vf);
  static void ScaledInverseTransform8x4(std::int16_t* destination, std::int32_t pitchBytes,
                                        const std::int16_t* coefficients, const float* h, const float* vf);
  static void ScaledInverseTransform4x4(std::uint16_t* destination, std::int32_t pitchBytes,
                                        const std::int16_t* coefficients, const float* h, const float* vf);
  static void ScaledInverseTransform4x2(std::int16_t* destination, std::int32_t pitchBytes,
                                        const std::int16_t* coefficients, const float* h, const float* vf);
  static void ScaledInverseTransform2x2(std::uint16_t* destination, std::int32_t pitchBytes,
                                        const std::int16_t* coefficients, const float* h, const float* vf);
  // Writes two samples of one row; the pitch is not used.
  static void ScaledInverseTransform2x1(std::int16_t* destination, std::int32_t unusedPitch,
                                        const std::int16_t* coefficients, const float* h, const float* vf);
};

extern template struct InverseTransforms<scalar::Lanes>;
extern template struct InverseTransforms<sse41::Lanes>;
extern template struct InverseTransforms<avx::Lanes>;
extern template struct InverseTransforms<avx2::Lanes>;

}  // namespace kestrix
