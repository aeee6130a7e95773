#pragma once
// The table-A row kernel: one template over the lane set, the resource-format
// column and the RowKernelFlags value, instantiated for the 576 members of
// RowKernelTableA (row_kernel_a_entries.h says which). A call converts the
// plane rows [firstRow, firstRow + rowCount) of the output rectangle rect =
// {x, y, w, h} into pixels of the column's format; the image at `out` holds
// w x h pixels (three planes of w x h samples for the planar formats).
//
// What differs between members is fixed here at build time: the bytes per
// pixel P, whether output rows are mirrored (Flip: plane row r goes to output
// row y + h - 1 - r instead of r - y), whether the difference planes are
// interpolated (full resolution) or read at the pixel's own position (Scaled),
// and the body that converts each group of eight pixels. The walk over rows
// and blocks depends on the first three only, so the members share twelve
// walks (six pixel sizes, upright or flipped) for full and twelve for reduced
// resolution, each handed its body and interpolation as fixed function
// pointers; a member is a call of its walk.
//
// Each row is walked in blocks of 16 pixels: the first at x, the next at
// x + s with s = w mod 16 (or 16), then every 16 columns up to x + w. When w is
// not a multiple of 16 the first two blocks overlap, so no block is partial.
// A block's 16 difference values land in two aligned buffers; the body then
// converts pixels 0-7 and 8-15.
//
// The bodies' context (isa/output/output_stage_a_setup.h) is filled once per
// call from the record, the lattice and the plane size w x h.
//
// The kernel relies on RowKernelAAccepts (row_kernel_a_limits.h) for its
// rectangle and checks nothing; it keeps no state, takes no lock and writes
// only the output rows of its band. Including files see only declarations of
// the bodies and of the interpolation, so members compile quickly.
#include <cstdint>
#include <cstring>

#include "isa/build_namespace.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_entries.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_guide.h"
#include "isa/output/chroma_interp.h"
#include "isa/output/output_stage_a.h"
#include "isa/output/output_stage_a_setup.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {
namespace row_kernel_a_detail {
// Compiled into every member file, with that file's instruction set: the
// build's inline namespace keeps the copies apart (isa/build_namespace.h).
inline namespace KX_BUILD_NAMESPACE {

using Interpolation = void (*)(std::int16_t*, std::int16_t*, const std::uint16_t*, const std::int16_t*,
                               const std::int16_t*, std::int32_t, std::uint32_t, const std::int16_t*, std::uint32_t);

template <std::uint64_t kP, bool kFlip, bool kScaled>
[[gnu::noinline]] void WalkBand(OutputStageABody body, Interpolation interpolate, std::uint8_t* out,
                                const FrameProcessingConstants* rec, const std::uint16_t* plane0,
                                const std::int16_t* planeA, const std::int16_t* planeB, const std::uint32_t* rect,
                                std::uint16_t stride, std::uint16_t firstRow, std::uint16_t rowCount,
                                const float* lut3d, std::uint32_t lut3dSize) {
  const std::uint32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  // Built on every call, also for an empty band.
  const OutputStageAFrame frame(*rec, lut3d, lut3dSize, w * h);
  const OutputStageAContext* context = &frame.context;
  const RowKernelAGuide guide(*rec);

  const std::uint64_t pitch = std::uint64_t{w} * kP;
  const std::uint32_t step = w % 16 != 0 ? w % 16 : 16;
  const std::uint32_t xEnd = x + w;
  const std::uint32_t rowEnd = std::uint32_t{firstRow} + rowCount;
  const std::uint32_t diffStride = std::uint32_t{stride} >> 1;
  alignas(16) std::int16_t bufferA[16];
  alignas(16) std::int16_t bufferB[16];

  for (std::uint32_t r = firstRow; r < rowEnd; ++r) {
    const std::uint32_t o = kFlip ? y + h - 1 - r : r - y;
    std::uint8_t* const outRow = out + std::uint64_t{o} * pitch;
    const std::uint16_t* const row0 = plane0 + std::uint64_t{r} * stride;
    // The difference planes' row: the pixel's own (reduced resolution) or
    // the plane row r >> 1 that the interpolation starts from.
    const std::uint64_t diffRow = kScaled ? std::uint64_t{r} * stride : std::uint64_t{r >> 1} * diffStride;
    const std::int16_t* const rowA = planeA + diffRow;
    const std::int16_t* const rowB = planeB + diffRow;
    const auto block = [&](std::uint32_t c) {
      const std::uint16_t* p0 = row0 + c;
      std::uint8_t* const dst = outRow + std::uint64_t{c - x} * kP;
      if constexpr (kScaled) {
        std::memcpy(bufferA, rowA + c, sizeof bufferA);
        std::memcpy(bufferB, rowB + c, sizeof bufferB);
      } else {
        interpolate(bufferA, bufferB, p0, rowA + (c >> 1), rowB + (c >> 1), std::int32_t{stride}, r, guide.floor,
                    guide.pattern);
      }
      body(context, dst, p0, bufferA, bufferB);
      body(context, dst + 8 * kP, p0 + 8, bufferA + 8, bufferB + 8);
    };
    // Blocks at x, then x + step, x + step + 16, ... while they start before
    // xEnd.
    block(x);
    for (std::uint32_t c = x + step; c < xEnd; c += 16) block(c);
  }
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace row_kernel_a_detail

template <class Lanes, int Column, int Flags>
void RowKernelA(std::uint8_t* out, const FrameProcessingConstants* rec, const std::uint16_t* plane0,
                const std::int16_t* planeA, const std::int16_t* planeB, const std::uint32_t* rect,
                std::uint16_t stride, std::uint16_t firstRow, std::uint16_t rowCount, const float* lut3d,
                std::uint32_t lut3dSize) {
  static_assert((Flags & kRowKernelAFlagChromaBlend) == 0, "flags f | 32 are served by the member of f");
  static_assert(Column >= 0 && Column < kRowKernelAColumns && Flags >= 0 && Flags < kRowKernelAFlagValues);
  constexpr bool kFlip = (Flags & kRowKernelAFlagFlip) != 0;
  constexpr bool kScaled = (Flags & kRowKernelAFlagScaled) != 0;
  constexpr std::uint64_t kP = kRowKernelABytesPerPixel[Column];
  row_kernel_a_detail::WalkBand<kP, kFlip, kScaled>(&OutputStageA<Lanes, Column, RowKernelABodyKey(Flags)>,
                                                     &ChromaInterp<Lanes>::InterpolateRow, out, rec, plane0, planeA,
                                                     planeB, rect, stride, firstRow, rowCount, lut3d, lut3dSize);
}

}  // namespace kestrix
