#pragma once
// Which output rectangles a table-A row kernel can convert. A kernel checks
// nothing itself: whoever builds a job asks here first, with the rectangle at
// the decode scale, the plane-0 stride and the number of decoded plane rows.
//
// - Every row is converted in blocks of 16 pixels, so w >= 16.
// - Scaled (reduced-resolution) kernels read each plane only at the output
//   pixels' own positions: the rectangle must lie inside the planes.
// - Full-resolution kernels interpolate the difference planes and read a
//   margin around every block: plane-0 rows r - 1 to r + 1 and columns c - 1
//   to c + 16, difference rows (r >> 1) - 1 to (r >> 1) + 1 and columns
//   (c >> 1) - 1 to (c >> 1) + 8, and the interpolation's gap rows below. So
//   x >= 2, y >= 2 and y + h <= planeRows - 4. A block must start on an even
//   column (the interpolation takes its first pixel as the left one of a
//   difference sample), so x and w are even. At x + w = stride the right
//   neighbour comes from the start of the next row, which lies inside the
//   planes thanks to the bottom margin.
//
// Any band of rows inside an accepted rectangle works. A full-resolution band
// reads the plane rows just above and below it, so it must also wait for the
// tile rows that decode them.
#include <cstdint>

namespace kestrix {

constexpr bool RowKernelAAccepts(const std::uint32_t rect[4], std::uint32_t stride, std::uint32_t planeRows,
                                 bool scaled) {
  const std::uint64_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  // The kernels take stride, first row and row count as 16-bit values.
  if (w < 16 || h == 0 || stride > 0xFFFF || y + h > 0x10000) return false;
  if (x + w > stride) return false;
  if (scaled) return y + h <= planeRows;
  return x % 2 == 0 && w % 2 == 0 && x >= 2 && y >= 2 && y + h + 4 <= planeRows;
}

}  // namespace kestrix
