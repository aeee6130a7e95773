/*
 * Turns a frame's two noise levels into 16-bit amplitudes and lays them out as eight-lane rows.
 * The amplitudes from NoiseAmplitudesOf are the input of FillNoiseAmplitudeRows, which writes into
 * the caller's array. No state is kept between calls.
 */
#include "isa/kernel_constants.h"

#include <bit>

namespace kestrix {
namespace {

// The scale factors by their exact single-precision bit patterns.
const float kLevelUnit = std::bit_cast<float>(0x3b800000u);       // 1/256
// Exactly twice kPlane0Scale, yet b can be 2a + 1 because each product is truncated separately:
// level 2 on both gives a = 0, b = 1.
const float kDiffScale = std::bit_cast<float>(0x432c19d1u);       // 172.10085
const float kPlane0Scale = std::bit_cast<float>(0x42ac19d1u);     // 86.05042

// Level 256 gives 172 with kDiffScale. The int32 step holds any product; narrowing then keeps the
// low 16 bits, so level 65535 gives 44057, stored as -21479.
int16_t Amplitude(uint16_t level, float gate, float scale) {
  const float value = ((static_cast<float>(level) * kLevelUnit) * gate) * scale;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(value))));
}

}  // namespace

NoiseAmplitudes NoiseAmplitudesOf(uint16_t lumaNoiseLevel, uint16_t chromaNoiseLevel, bool noiseEnabled) {
  const float gate = noiseEnabled ? 1.0f : 0.0f;
  const int16_t b = Amplitude(chromaNoiseLevel, gate, kDiffScale);
  const int16_t a = Amplitude(lumaNoiseLevel, gate, kPlane0Scale);
  return {a, b};
}

void FillNoiseAmplitudeRows(int16_t rows[kNoiseAmplitudeRows][8], NoiseAmplitudes amplitudes) {
  const int16_t a = amplitudes.plane0;
  const int16_t A = static_cast<int16_t>(static_cast<uint16_t>(2u * static_cast<uint16_t>(a)));
  const int16_t b = amplitudes.diff;
  // 'A' stands for 2a in the patterns below.
  const int16_t patterns[kNoiseAmplitudeRows][8] = {
      {A, A, A, A, a, a, a, a},  // 0
      {A, A, A, A, a, a, a, a},  // 1
      {A, A, A, a, a, a, a, A},  // 2
      {a, a, a, a, a, A, a, A},  // 3
      {b, b, b, b, b, b, b, b},  // 4
      {},                        // 5: not written
      {A, A, A, A, A, A, a, a},  // 6
      {a, A, A, A, A, A, A, A},  // 7
      {A, A, A, A, a, a, a, a},  // 8
      {A, A, A, A, A, A, a, a},  // 9
      {A, A, a, a, A, A, A, A},  // 10
      {a, a, a, a, a, a, a, a},  // 11
  };
  for (int row = 0; row < kNoiseAmplitudeRows; ++row) {
    // The empty pattern is all zeros, so copying it would overwrite the caller's row 5.
    if (row == kUnwrittenNoiseRow) continue;
    for (int lane = 0; lane < 8; ++lane) rows[row][lane] = patterns[row][lane];
  }
}

}  // namespace kestrix
