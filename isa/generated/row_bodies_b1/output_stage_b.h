#pragma once
// The table-B row bodies: one function per flag key and resource format,
// each converting a block of two output rows by eight pixels. They are the
// 576 instances of one template (output_stage_b_impl.h); callers reach them
// only through the per-lane-set table declared here.
#include <array>
#include <cstdint>

#include "isa/generated/row_bodies_b1/output_stage_b_context.h"
#include "isa/lane_sets.h"

namespace kestrix {

// A body's call. All three positions pack the column in the low and the row
// in the high 32 bits:
// - blockPos: the block's first output column x and the pair's first row y,
//   counted from the output rectangle (y before any flip);
// - posFull: the plane-0 position of the block (x, y plus the plane-0 origin);
// - posDiff: the difference-plane position of the block.
// rowOut0 and rowOut1 address the block's first pixel in the output rows
// that receive the pair's first and second row.
using OutputStageBBody = void (*)(const OutputStageBContext* ctx, std::uint8_t* rowOut0,
                                  std::uint8_t* rowOut1, std::uint64_t blockPos,
                                  std::uint64_t posFull, std::uint64_t posDiff);

// Flag bits that fix a body's stages (the row-kernel flags without Flip).
namespace output_stage_b_flags {
inline constexpr std::uint32_t kHighlightRecovery = 1;
inline constexpr std::uint32_t kSaturation = 2;  // tone-curve saturation step
inline constexpr std::uint32_t kFlip = 4;        // never seen by a body
inline constexpr std::uint32_t kLut3D = 8;
inline constexpr std::uint32_t kSatComp = 16;
inline constexpr std::uint32_t kChromaBlend = 32;
inline constexpr std::uint32_t kScaled = 64;
}  // namespace output_stage_b_flags

inline constexpr int kOutputStageBKeys = 64;
inline constexpr int kOutputStageBColumns = 9;  // resource format columns, RGBAU8 .. BGRAF32

// The dense index 0..63 of a flag key: row-kernel flags 0..127 with the Flip
// bit dropped, so flags f and f | 4 share one body.
constexpr int OutputStageBKeyIndex(std::uint32_t flags) {
  return static_cast<int>((flags & 3u) | ((flags >> 1) & ~3u)) & (kOutputStageBKeys - 1);
}
constexpr std::uint32_t OutputStageBKeyOfIndex(int index) {
  const auto i = static_cast<std::uint32_t>(index);
  return (i & 3u) | ((i & ~3u) << 1);
}

using OutputStageBTable = std::array<std::array<OutputStageBBody, kOutputStageBColumns>, kOutputStageBKeys>;

// The bodies of one lane set, [key index][column]; every entry is set.
template <class Lanes>
const OutputStageBTable& OutputStageBBodies();
extern template const OutputStageBTable& OutputStageBBodies<scalar::Lanes>();
extern template const OutputStageBTable& OutputStageBBodies<sse41::Lanes>();
extern template const OutputStageBTable& OutputStageBBodies<avx::Lanes>();
extern template const OutputStageBTable& OutputStageBBodies<avx2::Lanes>();

// The body that the row kernel of `rowKernelFlags` (0..127) and format
// `column` (0..8) calls.
template <class Lanes>
OutputStageBBody OutputStageBFor(std::uint32_t rowKernelFlags, std::uint32_t column) {
  return OutputStageBBodies<Lanes>()[OutputStageBKeyIndex(rowKernelFlags)][column % kOutputStageBColumns];
}

}  // namespace kestrix
