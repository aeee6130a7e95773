#pragma once
// Shared helpers of the output-stage tests: records with plain parameters,
// the two builds side by side, bit comparison with any NaN matching any NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "isa/lane_sets.h"
#include "isa/output/output_stage_a.h"
#include "isa/output/output_stage_a_setup.h"
#include "jobs/frame_processing_constants.h"
#include "platform/cpu_features.h"

namespace kestrix::output_test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

inline bool HasSse41() { return platform::DetectCpuFeatures().sse41; }

#define KX_OUTPUT_SKIP_WITHOUT_SSE41() \
  do {                                 \
    if (!::kestrix::output_test::HasSse41()) GTEST_SKIP() << "processor without SSE 4.1"; \
  } while (0)

// A record whose stages pass values through: the input curve multiplies by
// `curveScale`, gains 1 and offsets 0, identity matrices, no highlight
// recovery or saturation compression, output scale 0.5, and an output
// table left zero.
inline std::unique_ptr<FrameProcessingConstants> MakePlainRecord(float curveScale = 16.0f) {
  auto record = std::make_unique<FrameProcessingConstants>();
  std::memset(record.get(), 0, sizeof *record);
  record->blackModelLinear[0] = curveScale;
  record->blackModelReference = 65536.0f;  // the quadratic piece is never reached
  record->curveIndexScale = 0.5f;
  record->stageCode = 1.0f;
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) record->matrix[i] = record->compressedMatrix[i] = identity[i];
  for (int k = 0; k < 3; ++k) record->whiteBalanceGains[k] = 1.0f;
  return record;
}

// Float results agree when their bits are equal or both are NaN: operand
// swaps between builds may change a NaN's payload.
inline bool SameFloat(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
inline ::testing::AssertionResult SameFloats(const float* a, const float* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!SameFloat(a[i], b[i]))
      return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " against " << b[i];
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (a[i] != b[i])
      return ::testing::AssertionFailure() << "byte " << i << ": " << int{a[i]} << " against " << int{b[i]};
  return ::testing::AssertionSuccess();
}
// Output of a float format compared as floats, of an integer format as bytes.
inline ::testing::AssertionResult SameOutput(int column, const std::uint8_t* a, const std::uint8_t* b,
                                             std::size_t bytes) {
  if (IsFloatColumn(column)) {
    std::vector<float> x(bytes / 4), y(bytes / 4);
    std::memcpy(x.data(), a, bytes);
    std::memcpy(y.data(), b, bytes);
    return SameFloats(x.data(), y.data(), x.size());
  }
  return SameBytes(a, b, bytes);
}

// Random floats that reach every interesting class: ordinary values of the
// given span, zeros, NaN, infinities, FLT_MAX, 2^31 and denormals.
inline float EdgyFloat(std::mt19937& random, float span) {
  switch (random() % 16) {
    case 0: return kNaN;
    case 1: return kInf;
    case 2: return -kInf;
    case 3: return std::numeric_limits<float>::max();
    case 4: return -std::numeric_limits<float>::max();
    case 5: return 2147483648.0f;
    case 6: return std::numeric_limits<float>::denorm_min() * static_cast<float>(random() % 1000);
    case 7: return 0.0f;
    case 8: return -0.0f;
    default: return (static_cast<float>(random() % 2000001) / 1000000.0f - 0.5f) * span;
  }
}

}  // namespace kestrix::output_test
