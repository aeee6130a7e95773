/*
 * Fills a parameter record with bounded random values drawn from the caller's generator, so the
 * same seed, key and column give the same record. Bits of `key` switch optional groups of fields
 * on, and `column` decides the element type of the output table. BodyHarness::Build reads the
 * record afterwards, so it has to be filled before that call.
 */
#include "support/output_stage_b_harness.h"

#include <algorithm>
#include <cmath>

namespace kestrix::testing {

namespace {
constexpr std::uint32_t kFormatCodes[9] = {0x72676261, 0x62677261, 0x3136696c, 0x3136616c, 0x31366c61,
                                           0x3136706c, 0x66333273, 0x66333270, 0x66333261};
// Ten rows of four, each summing to 144 (35 + 25 + 35 + 49), so the division by 144 below gives
// weights that sum to 1.
constexpr int kModeTwoHalfScale[40] = {35, 25, 35, 49, 5,  55, 77, 7,  77, 55, 5,  7,  11, 121,
                                       11, 1,  20, 4,  20, 100, 11, 1, 11, 121, 5, 7,  77, 55,
                                       77, 7,  5,  55, 35, 49, 35, 25, 20, 100, 20, 4};
}  // namespace

void FillPlausibleRecord(FrameProcessingConstants& r, std::uint32_t key, int column, std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  r.blackModelLinear[0] = 0.8f + 0.4f * unit(rng);
  r.blackModelLinear[1] = 20.0f * unit(rng);
  r.blackModelQuadratic[0] = 2e-6f * unit(rng);
  r.blackModelQuadratic[1] = 0.9f + 0.2f * unit(rng);
  r.blackModelQuadratic[2] = 50.0f * unit(rng);
  r.blackModelReference = 3000.0f + 2000.0f * unit(rng);
  const float knee = r.blackModelReference;
  // Uses the coefficients drawn above, so it has to follow them: 1e-6, 1 and 20 with a knee of
  // 4000 give 4000 + 20 + 16 = 4036.
  r.blackAtReference = (knee * r.blackModelQuadratic[1] + r.blackModelQuadratic[2]) +
                       (knee * knee) * r.blackModelQuadratic[0];  // difference curve passes through 0
  r.stageCode = 8.0f;
  r.inputBlackLevel = 256.0f;
  r.outputBlackLevel = 256.0f;
  const float gains[3] = {1.2f + unit(rng), 1.0f, 1.1f + unit(rng)};
  for (int c = 0; c < 3; ++c) {
    r.whiteBalanceGains[c] = gains[c];
    // Keeps black in place under the gain: 1.5 gives an offset of 256 - 384 = -128, and 1.5 * 256
    // - 128 is 256 again.
    r.whiteBalanceOffsets[c] = r.outputBlackLevel - gains[c] * r.inputBlackLevel;
  }
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) {
    r.matrix[i] = identity[i] + 0.2f * (unit(rng) - 0.5f);
    r.compressedMatrix[i] = identity[i] + 0.1f * (unit(rng) - 0.5f);
  }
  const bool hr = (key & 1) != 0;
  if (hr) {
    const float white = 65535.0f, nine = 0.9f * white;
    // The ramp is 0 at nine tenths of white and 1 at white: the scale takes these to 9 and 10, and
    // the offset is -9.
    r.hrRampScale = 1.0f / (white - nine);
    r.hrRampOffset = (-1.0f / (white - nine)) * nine;
    r.hrReferenceChannel = 0;
    r.hrRule1Target = 1;
    r.hrRule1Source = 2;
    r.hrRule1ToReference = gains[0] / gains[1];
    r.hrRule1ToSource = gains[2] / gains[1];
    r.hrRule2Target = 2;
    r.hrRule2Source = 1;
    r.hrRule2ToReference = gains[0] / gains[2];
    r.hrRule2ToSource = gains[1] / gains[2];
  }
  if (key & 16) {
    r.satCompScale = 1.0f / 40000.0f;
    r.satCompBias = -0.05f;
    r.satCompSlope = 0.5f;
    r.satCompKnee = 0.15f;
    r.satCompInvLimit = 0.8f;
    r.satCompThreshold = 0.3f;
  }
  if (key & 32) {
    r.chromaBlendFloor = 0.02f;
    r.chromaBlendHalf = 0.5f;
    r.chromaBlendMinusHalf = -0.5f;
    r.chromaBlendBlueWeight = 0.2f;
    r.chromaBlendRedWeight = -0.15f;
  }
  r.curveIndexScale = hr ? 0.0625f : 0.5f;
  // Lies within a third either side of 0. Without the bit nothing is drawn, so the generator's
  // later state depends on `key`.
  r.desaturation = (key & 2) ? (1.0f - 2.0f * unit(rng)) * 0.33333334f : 0.0f;
  for (int i = 0; i < 40; ++i) r.chromaWeights[i] = static_cast<float>(kModeTwoHalfScale[i]) / 144.0f;
  r.rectX = 4;
  r.rectY = 2;

  const bool isFloat = OutputTableIsFloat(r.desaturation, (key & 8) ? 33u : 0u, kFormatCodes[column]);
  // A gamma curve in the compressed range 16/255 .. 235/255, in all three forms.
  static const auto* tables = [] {
    auto* t = new OutputTable[3];
    for (std::uint32_t i = 0; i < kOutputTableEntries; ++i) {
      const float v = std::pow(static_cast<float>(i) / 32767.0f, 0.45f) * 0.85882354f + 0.0627451f;
      t[0].f32[i] = v;
      // Adding 0.5 makes the cast round: entry 0 is 0.0627451 * 255, which is stored as 16.
      t[1].u8[i] = static_cast<std::uint8_t>(std::min(std::max(v * 255.0f + 0.5f, 0.0f), 255.0f));
      t[2].u16[i] = static_cast<std::uint16_t>(std::min(std::max(v * 65535.0f + 0.5f, 0.0f), 65535.0f));
    }
    return t;
  }();
  r.outputTable = tables[isFloat ? 0 : column <= 1 ? 1 : 2];
}

}  // namespace kestrix::testing
