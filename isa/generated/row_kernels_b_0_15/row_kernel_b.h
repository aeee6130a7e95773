#pragma once
// The table-B row kernel: one template over the lane set, the resource-format
// column and the RowKernelFlags value, instantiated for all 1152 entries of
// RowKernelTableB (row_kernel_b_entries.h). A call converts the plane rows
// [firstRow, firstRow + rowCount) of the output rectangle rect = {x, y, w, h}
// of a coding-mode-1-3 frame into pixels of the column's format; the image at
// `out` holds w x h pixels (three planes of w x h samples for the planar
// formats).
//
// The kernel is a thin driver. It fills the bodies' context once per call,
// walks the band in pairs of rows and each pair in blocks of eight pixels,
// and hands every 2 x 8 block to its body, which does all the pixel work.
// A pair's blocks start at column 0 and at r, r + 8, ... up to w - 8, with
// r = w mod 8: when w is not a multiple of 8 the first two overlap, so no
// block is partial. Flip mirrors the two output rows of a pair within the
// rectangle; nothing else differs between members but the bytes per pixel P
// and the body called.
//
// The geometry comes from the record: the column bound, the plane-0 origin,
// the difference-plane origin and the two divisors. The kernel relies on
// RowKernelBAccepts (row_kernel_b_limits.h) for its rectangle and checks
// nothing; it keeps no state, takes no lock and writes only the output rows
// of its band. Including files see only declarations of the bodies.
#include <cstdint>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_frame.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {

constexpr std::uint64_t PackedPosition(std::int32_t x, std::int32_t y) {
  return std::uint64_t{static_cast<std::uint32_t>(x)} | (std::uint64_t{static_cast<std::uint32_t>(y)} << 32);
}

template <class Lanes, int Column, int Flags>
void RowKernelB(std::uint8_t* out, const FrameProcessingConstants* rec, const std::uint16_t* plane0,
                const std::int16_t* planeA, const std::int16_t* planeB, const std::uint32_t* rect,
                std::uint16_t stride, std::uint16_t firstRow, std::uint16_t rowCount, const float* lut3d,
                std::uint32_t lut3dSize) {
  static_assert(Column >= 0 && Column < kRowKernelBColumns && Flags >= 0 && Flags < kRowKernelBFlagValues);
  constexpr bool kFlip = (Flags & kRowKernelBFlagFlip) != 0;
  constexpr std::int64_t kP = kRowKernelBBytesPerPixel[Column];
  constexpr auto body = &OutputStageB<Lanes, RowKernelBBodyKey(Flags), Column>;

  const std::uint32_t w = rect[2], h = rect[3];
  // Filled on every call, also for an empty band.
  OutputStageBFrame frame;
  FillOutputStageBFrame(&frame, rec, plane0, planeA, planeB, stride, lut3d, lut3dSize, w, h);
  const OutputStageBContext* const context = &frame.context;

  const std::int64_t pitch = std::int64_t{w} * kP;
  const std::int32_t r = static_cast<std::int32_t>(w & 7);
  const std::int32_t bound = rec->rectWidth;
  const std::int32_t ox = rec->rectX, oy = rec->rectY;
  const std::int32_t dox = rec->diffRectX, doy = rec->diffRectY;
  const std::int32_t dvX = rec->diffColumnDivisor, dvY = rec->diffRowDivisor;
  const std::int32_t step = 8 / dvX;

  const std::int32_t end = static_cast<std::int32_t>(std::uint32_t{firstRow} - rect[1]) + std::int32_t{rowCount};
  for (std::int32_t y = static_cast<std::int32_t>(std::uint32_t{firstRow} - rect[1]); y < end; y += 2) {
    std::uint8_t* first;
    std::uint8_t* second;
    if constexpr (kFlip) {
      first = out + (std::int64_t{h} - 1 - y) * pitch;
      second = first - pitch;
    } else {
      first = out + std::int64_t{y} * pitch;
      second = first + pitch;
    }
    const std::int32_t p = oy + y;
    const std::int32_t d = doy + y / dvY;
    body(context, first, second, PackedPosition(0, y), PackedPosition(ox, p), PackedPosition(dox, d));
    for (std::int32_t x = r, dx = dox + r / dvX; x < bound; x += 8, dx += step) {
      body(context, first + x * kP, second + x * kP, PackedPosition(x, y), PackedPosition(ox + x, p),
           PackedPosition(dx, d));
    }
  }
}

}  // namespace kestrix
