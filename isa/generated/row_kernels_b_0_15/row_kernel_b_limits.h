#pragma once
// Which decodes a table-B row kernel can convert. A kernel checks nothing
// itself: whoever builds a job asks here first, with the decode geometry,
// before the record is built (the record's divisors need a difference
// rectangle of at least one sample each way).
//
// - Rows go in pairs and every pair in blocks of eight pixels: w >= 8,
//   h >= 2, and x, y, w, h even, so that bands of even height cover the
//   rectangle and blocks start on difference-plane columns.
// - The record's divisors are 2 across and 2 down (1 down for coding mode 3
//   at full resolution) and the two origins line up: x = 2 dox, y = dvY doy.
// - Coding mode 1 at eighth resolution is refused: there its difference rows
//   do not pair with the output rows as the scaled bodies expect.
// - Every body's read window lies in its plane's rows, plane 0 of stride x
//   rows samples and both difference planes of stride / 2 samples across:
//     plane 0: rows y - 1 to y + h (scaled: y to y + h + 1), columns x - 1
//       (scaled: x) to x + w + 1;
//     A: rows doy to dLast + 1, columns dox to dox + (w - 8) / 2 + 7;
//     B: the same, unscaled rows doy - 1 to dLast and columns one lower;
//   with dLast = doy + (h - 2) / dvY, the difference row of the last pair.
//   A window starts at or after its plane's first sample. It may run past a
//   row's end into the next row, and on a plane's last row a few samples
//   (at most two of plane 0, four of a difference plane) past the plane's
//   end: the decode buffer keeps plane 0, A and B one after the other and
//   ends in a tail for such reads. The library's own crops of whole frames
//   need this at the reduced scales.
#include <cstdint>

#include "jobs/decode_geometry.h"

namespace kestrix {

constexpr bool RowKernelBAccepts(const DecodeGeometry& g) {
  if (g.codingMode < 1 || g.codingMode > 3 || g.scaleIndex < 0 || g.scaleIndex > 3) return false;
  if (g.codingMode == 1 && g.scaleIndex == 3) return false;
  const std::int64_t x = g.rectX, y = g.rectY, w = g.rectWidth, h = g.rectHeight;
  if (w < 8 || h < 2 || ((x | y | w | h) & 1) != 0) return false;
  if (g.diffRectWidth == 0 || g.diffRectHeight == 0) return false;
  const std::int64_t dvX = w / g.diffRectWidth, dvY = h / g.diffRectHeight;
  const bool fullRows = g.codingMode == 3 && g.scaleIndex == 0;
  if (dvX != 2 || dvY != (fullRows ? 1 : 2)) return false;
  const std::int64_t dox = g.diffRectX, doy = g.diffRectY;
  if (x != 2 * dox || y != dvY * doy) return false;

  // The kernels take stride, first row and row count as 16-bit values.
  const std::int64_t stride = g.planeWidth, rows = g.planeHeight;
  if (stride > 0xFFFF || y + h > 0x10000) return false;
  if (x + w > stride || y + h > rows) return false;
  const std::int64_t diffStride = stride >> 1;
  const bool scaled = g.scaleIndex != 0;

  if (std::int64_t{g.diffWidth} != diffStride) return false;
  const std::int64_t firstRow0 = scaled ? y : y - 1, lastRow0 = scaled ? y + h + 1 : y + h;
  if (firstRow0 * stride + (scaled ? x : x - 1) < 0 || lastRow0 >= rows) return false;

  const std::int64_t dLast = doy + (h - 2) / dvY;
  const std::int64_t firstRowD = scaled ? doy : doy - 1;
  if (firstRowD * diffStride + (scaled ? dox : dox - 1) < 0 || dLast + 1 >= std::int64_t{g.diffHeight}) {
    return false;
  }
  return true;
}

}  // namespace kestrix
