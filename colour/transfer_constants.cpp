/*
 * Derives the transfer constants once and keeps them in a function-local static, which a
 * namespace-scope reference initialises at load.
 */
#include "colour/transfer_constants.h"

#include <cmath>

namespace kestrix {

float EncodePq(float luminance) {
  // A fractional power of a negative number is NaN, so the magnitude is encoded and the sign put
  // back. Zero has its own return because the formula gives about 7e-7 there.
  const float p = powf(fabsf(luminance), 0.15930176f);
  const float encoded = powf((0.8359375f + 18.851563f * p) / (1.0f + 18.6875f * p), 78.84375f);
  if (luminance > 0.0f) return encoded;
  if (luminance < 0.0f) return -encoded;
  return 0.0f;
}

namespace {

// Each constant uses the ones before it, so the order below is fixed.
TransferConstants ComputeTransferConstants() {
  TransferConstants c{};
  c.videoShoulderSlope = powf(0.72f, -0.55f) * 0.49455f * 0.19668728f;
  c.videoShoulderOffset = 1.0958904f - logf(1.6366873f) * c.videoShoulderSlope;
  c.ootfScale = powf((powf(100.0f, 0.41666666f) + 0.099f) / 1.099f, 2.2222223f);
  c.ootfThreshold = powf(0.16378525f, 2.2222223f) / c.ootfScale;
  // The slope of the power segment in Pq at the threshold, so the linear segment joins it without
  // a kink.
  c.ootfLinearSlope = powf(c.ootfScale, 0.45f) * 1.099f * 0.45f * powf(c.ootfThreshold, -0.55f);
  c.hundredRoot = powf(100.0f, 0.41666666f);
  c.ootfUnit = powf((c.hundredRoot + 0.099f) / 1.099f, 2.2222223f) / c.ootfScale;
  c.pqInputScale = c.ootfUnit / 100.0f;
  c.pqLimit = EncodePq(1.0f);
  c.logC4A = (powf(2.0f, 18.0f) - 16.0f) / 117.45f;
  c.logC4S = powf(2.0f, 5.5668106f) * (7.0f * logf(2.0f)) / (c.logC4A * 0.9071359f);
  // The input, about -0.018, where the logarithmic branch of LogC4 reaches 0; logC4S is the
  // reciprocal of its slope there.
  c.logC4T = (powf(2.0f, 4.5668106f) - 64.0f) / c.logC4A;
  return c;
}

[[maybe_unused]] const TransferConstants& kLoadTimeConstants = GetTransferConstants();

}  // namespace

const TransferConstants& GetTransferConstants() {
  static const TransferConstants constants = ComputeTransferConstants();
  return constants;
}

}  // namespace kestrix
