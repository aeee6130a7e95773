#pragma once
// What the chroma interpolation of a full-resolution table-A kernel gets
// besides the planes: eight lanes of the guide floor, the low 16 bits of the
// record's stageCode truncated toward zero (a NaN or out-of-range value gives
// 0, as the vector conversion does), and the chroma pattern.
#include <cstdint>

#include "isa/build_namespace.h"
#include "isa/sse_semantics.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {
inline namespace KX_BUILD_NAMESPACE {

struct RowKernelAGuide {
  explicit RowKernelAGuide(const FrameProcessingConstants& rec) : pattern(rec.chromaPattern) {
    const auto lane = static_cast<std::int16_t>(sse_semantics::ConvertTruncate(rec.stageCode));
    for (std::int16_t& f : floor) f = lane;
  }

  alignas(16) std::int16_t floor[8];
  std::uint32_t pattern;
};

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
