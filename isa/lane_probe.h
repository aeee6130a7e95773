#pragma once
// Runs every operation of a lane set on caller-chosen inputs and records the
// raw 128-bit results, so tests can check that the scalar lane set and each
// vector lane set give identical bits for the same inputs, edge cases
// (NaN, overflow, saturation, shift counts) included.
#include <cstdint>

#include "isa/lane_sets.h"

namespace kestrix {

struct LaneProbeInput {
  float f32[2][4];
  std::int32_t i32[2][4];
  std::int16_t i16[2][8];
  std::int8_t i8[3][16];  // the third vector is the control/mask operand
};

struct LaneProbeResult {
  const char* operation;
  std::uint8_t bytes[16];
};

struct LaneProbeResults {
  static constexpr int kCapacity = 192;
  LaneProbeResult entries[kCapacity];
  int count = 0;
};

template <class Lanes>
void ProbeLaneOps(const LaneProbeInput& input, LaneProbeResults& results);

extern template void ProbeLaneOps<scalar::Lanes>(const LaneProbeInput&, LaneProbeResults&);
extern template void ProbeLaneOps<sse41::Lanes>(const LaneProbeInput&, LaneProbeResults&);
extern template void ProbeLaneOps<avx::Lanes>(const LaneProbeInput&, LaneProbeResults&);
extern template void ProbeLaneOps<avx2::Lanes>(const LaneProbeInput&, LaneProbeResults&);

// The same for the 256-bit types (F32x8, I32x8, I16x16); each 32-byte
// result is recorded as two entries, low half first. The wide operands are
// built from the narrow inputs.
template <class Lanes>
void ProbeWideLaneOps(const LaneProbeInput& input, LaneProbeResults& results);

extern template void ProbeWideLaneOps<scalar::Lanes>(const LaneProbeInput&, LaneProbeResults&);
extern template void ProbeWideLaneOps<sse41::Lanes>(const LaneProbeInput&, LaneProbeResults&);
extern template void ProbeWideLaneOps<avx::Lanes>(const LaneProbeInput&, LaneProbeResults&);
extern template void ProbeWideLaneOps<avx2::Lanes>(const LaneProbeInput&, LaneProbeResults&);

}  // namespace kestrix
