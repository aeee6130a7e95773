/*
 * Runs one kernel over a rectangle in random bands, then compares each stored pixel with the
 * model's value for the same plane sample. Unscaled members first need difference values at full
 * width, which come from the scalar ChromaInterp, so the model judges the stages after
 * interpolation. Pixels the model calls ambiguous are only counted, and the text of the first
 * mismatch is kept.
 */
#include "row_kernel_a_model_check.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "isa/output/chroma_interp.h"
#include "isa/output/output_formats.h"
#include "row_kernel_a_model.h"

namespace kestrix::row_kernel_a_test {

ModelCheck CheckAgainstModel(const RowKernelTable& table, int entry, const FrameProcessingConstants& rec,
                             const Planes& planes, const std::uint32_t rect[4], const float* lattice, std::uint32_t n,
                             std::mt19937& random) {
  const RowKernelADescriptor d = DescribeRowKernelA(entry);
  const std::uint32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
  std::vector<std::uint8_t> image(ImageBytes(d.column, w, h));
  for (const Band band : RandomBands(y, h, random)) RunBand(table[entry], image.data(), rec, planes, rect, band, lattice, n);

  ModelCheck check;
  const std::uint32_t stride = planes.stride;
  alignas(16) std::int16_t guide[8];
  for (std::int16_t& g : guide) g = static_cast<std::int16_t>(rec.stageCode);
  std::vector<std::int16_t> rowA(w), rowB(w);
  const bool integer = !IsFloatColumn(d.column);
  const double alpha = IsEightBitColumn(d.column) ? 255.0 : integer ? 65535.0 : 1.0;
  for (std::uint32_t r = y; r < y + h; ++r) {
    if (!d.scaled) {
      // Difference values of the row, from blocks that start on even columns.
      for (std::uint32_t start = x; start < x + w; start += 16) {
        // The last block is pulled back to end at the rectangle's edge: x = 2 and w = 46 give
        // blocks at 2, 18 and 32, the overlap being written twice. This needs w of at least 16,
        // and even x and w keep c even.
        const std::uint32_t c = std::min(start, x + w - 16);
        alignas(16) std::int16_t a[16], b[16];
        // Differences are halved both ways: stride 96, row 5 and column 18 give 2 * 48 + 9 = 105.
        const std::size_t diff = std::size_t{r / 2} * (stride / 2) + c / 2;
        ChromaInterp<scalar::Lanes>::InterpolateRow(a, b, planes.plane0.get() + std::size_t{r} * stride + c,
                                                    planes.a.get() + diff, planes.b.get() + diff,
                                                    static_cast<std::int32_t>(stride), r, guide, rec.chromaPattern);
        for (int i = 0; i < 16; ++i) {
          rowA[c - x + i] = a[i];
          rowB[c - x + i] = b[i];
        }
      }
    }
    // Flipping changes only the output row: with y = 2 and h = 6, plane row 2 is stored in row 5.
    const std::uint32_t j = d.flip ? y + h - 1 - r : r - y;
    for (std::uint32_t i = 0; i < w; ++i) {
      const std::size_t sample = std::size_t{r} * stride + x + i;
      const double a = d.scaled ? planes.a[sample] : rowA[i];
      const double b = d.scaled ? planes.b[sample] : rowB[i];
      const ModelPixel model = ModelPixelOf(rec, d.column, d.key, lattice, n, planes.plane0[sample], a, b);
      if (model.ambiguous) {
        ++check.skipped;
        continue;
      }
      ++check.checked;
      const auto stored = StoredPixel(image.data(), d.column, w, h, i, j);
      for (int k = 0; k < 4; ++k) {
        const double expected = k < 3 ? model.value[k] : alpha;
        // A negative fourth value marks a format without alpha.
        if (k == 3 && stored[3] < 0) continue;
        // One code for integers; for floats 1e-4, absolute up to magnitude 1 and relative above
        // it.
        const double tolerance = integer ? 1.0 : 1e-4 * std::max(1.0, std::fabs(expected));
        // Negating the comparison makes a NaN on either side count as a mismatch.
        if (!(std::fabs(stored[k] - expected) <= tolerance) && check.problem.empty()) {
          std::ostringstream s;
          s << d.kernelName.text << ": pixel (" << i << ", " << j << ") channel " << k << " is " << stored[k]
            << ", the model gives " << expected;
          check.problem = s.str();
        }
      }
    }
  }
  return check;
}

}  // namespace kestrix::row_kernel_a_test
