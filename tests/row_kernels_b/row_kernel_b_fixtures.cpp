#include "row_kernel_b_fixtures.h"

#include <algorithm>

namespace kestrix::row_kernel_b_test {

DecodeGeometry MakeGeometry(std::uint32_t mode, std::int32_t scale, std::uint32_t planeWidth,
                            std::uint32_t planeHeight, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                            std::uint32_t h) {
  const std::uint32_t dvY = mode == 3 && scale == 0 ? 1 : 2;
  DecodeGeometry g{};
  g.codingMode = mode;
  g.scaleIndex = scale;
  g.planeWidth = planeWidth;
  g.planeHeight = planeHeight;
  g.diffWidth = planeWidth / 2;
  g.diffHeight = planeHeight / dvY;
  g.rectX = x;
  g.rectY = y;
  g.rectWidth = w;
  g.rectHeight = h;
  g.diffRectX = x / 2;
  g.diffRectY = y / dvY;
  g.diffRectWidth = w / 2;
  g.diffRectHeight = h / dvY;
  return g;
}

DecodeGeometry RandomGeometry(bool scaled, std::mt19937& random) {
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random); };
  for (;;) {
    const std::uint32_t mode = pick(1, 3);
    const std::int32_t scale = scaled ? static_cast<std::int32_t>(pick(1, mode == 1 ? 2 : 3)) : 0;
    const std::uint32_t stride = 2 * pick(12, 48);
    const std::uint32_t rows = 2 * pick(4, 14);
    const std::uint32_t w = 2 * pick(4, stride / 2);
    const std::uint32_t h = 2 * pick(1, rows / 2);
    const std::uint32_t x = 2 * pick(0, (stride - w) / 2);
    const std::uint32_t y = 2 * pick(0, (rows - h) / 2);
    const DecodeGeometry g = MakeGeometry(mode, scale, stride, rows, x, y, w, h);
    if (RowKernelBAccepts(g)) return g;
  }
}

void SetRecordGeometry(FrameProcessingConstants& rec, const DecodeGeometry& g) {
  rec.rectWidth = static_cast<std::int32_t>(g.rectWidth);
  rec.rectHeight = static_cast<std::int32_t>(g.rectHeight);
  rec.rectX = static_cast<std::int32_t>(g.rectX);
  rec.rectY = static_cast<std::int32_t>(g.rectY);
  rec.diffRectWidth = static_cast<std::int32_t>(g.diffRectWidth);
  rec.diffRectHeight = static_cast<std::int32_t>(g.diffRectHeight);
  rec.diffRectX = static_cast<std::int32_t>(g.diffRectX);
  rec.diffRectY = static_cast<std::int32_t>(g.diffRectY);
  rec.diffColumnDivisor = rec.rectWidth / rec.diffRectWidth;
  rec.diffRowDivisor = rec.rectHeight / rec.diffRectHeight;
}

PlanesB AllocatePlanesB(const DecodeGeometry& g) {
  PlanesB p;
  p.stride = g.planeWidth;
  p.rows = g.planeHeight;
  p.diffSamples = g.diffWidth * g.diffHeight;
  const std::size_t samples0 = std::size_t{p.stride} * p.rows;
  // The tail as the decode buffer layout sizes it: two rows and 32 samples.
  const std::size_t tail = 2 * std::size_t{p.stride} + 32;
  p.buffer = std::make_unique<std::uint16_t[]>(samples0 + 2 * std::size_t{p.diffSamples} + tail);
  p.plane0 = p.buffer.get();
  p.a = reinterpret_cast<std::int16_t*>(p.buffer.get() + samples0);
  p.b = p.a + p.diffSamples;
  return p;
}

PlanesB RandomPlanesB(const DecodeGeometry& g, bool fullRange, std::mt19937& random) {
  PlanesB p = AllocatePlanesB(g);
  const std::size_t samples0 = std::size_t{p.stride} * p.rows;
  std::uniform_int_distribution<int> sample(fullRange ? 0 : 200, fullRange ? 65535 : 40000);
  std::uniform_int_distribution<int> difference(fullRange ? -32768 : -2500, fullRange ? 32767 : 2500);
  for (std::size_t i = 0; i < samples0; ++i) p.plane0[i] = static_cast<std::uint16_t>(sample(random));
  for (std::size_t i = 0; i < p.diffSamples; ++i) {
    p.a[i] = static_cast<std::int16_t>(difference(random));
    p.b[i] = static_cast<std::int16_t>(difference(random));
  }
  return p;
}

std::vector<BandB> RandomEvenBands(std::uint32_t y, std::uint32_t h, std::mt19937& random) {
  std::vector<BandB> bands;
  std::uniform_int_distribution<std::uint32_t> pairs(1, std::max<std::uint32_t>(1, h / 4));
  for (std::uint32_t r = y; r < y + h;) {
    const std::uint32_t n = std::min(2 * pairs(random), y + h - r);
    bands.push_back({static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(n)});
    r += n;
  }
  std::shuffle(bands.begin(), bands.end(), random);
  return bands;
}

void RunBandB(RowKernel kernel, std::uint8_t* out, const FrameProcessingConstants& rec, const PlanesB& planes,
              const DecodeGeometry& g, BandB band, const float* lattice, std::uint32_t n) {
  const std::uint32_t rect[4] = {g.rectX, g.rectY, g.rectWidth, g.rectHeight};
  kernel(out, &rec, planes.plane0, planes.a, planes.b, rect,
         static_cast<std::uint16_t>(planes.stride), band.firstRow, band.rowCount, lattice, n);
}

}  // namespace kestrix::row_kernel_b_test
