/*
 * Builds what a table-B kernel call needs and makes the call. A geometry comes first, from
 * MakeGeometry, RandomGeometry or a real frame in DecodeFrame; the planes are then sized from it
 * and the record's rectangle fields copied from it, so all three must come from the same geometry.
 * RandomEvenBands cuts its rows, and RunBandB passes one band with the whole rectangle to the
 * kernel. Random content is drawn from the caller's generator or a given seed, so the order of the
 * draws decides what a test sees.
 */
#include "row_kernel_b_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "tests/support/tile_job.h"

namespace kestrix::row_kernel_b_test {

DecodeGeometry MakeGeometry(std::uint32_t mode, std::int32_t scale, std::uint32_t planeWidth,
                            std::uint32_t planeHeight, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                            std::uint32_t h) {
  // Difference planes have half the rows of plane 0, except in coding mode 3 at full scale, where
  // they have as many. A 64 x 24 plane 0 gives 32 x 12 in mode 2 and 32 x 24 in mode 3 at scale 0.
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

// Draws until RowKernelBAccepts agrees, so the limits of the check live in one place.
DecodeGeometry RandomGeometry(bool scaled, std::mt19937& random) {
  auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random); };
  for (;;) {
    const std::uint32_t mode = pick(1, 3);
    // Coding mode 1 stops at quarter scale, since the check refuses it at eighth.
    const std::int32_t scale = scaled ? static_cast<std::int32_t>(pick(1, mode == 1 ? 2 : 3)) : 0;
    const std::uint32_t stride = 2 * pick(12, 48);
    const std::uint32_t rows = 2 * pick(4, 14);
    const std::uint32_t w = 2 * pick(4, stride / 2);
    const std::uint32_t h = 2 * pick(1, rows / 2);
    // Doubling the draw keeps x even and at most stride - w, so the rectangle stays inside the
    // plane; y works the same way.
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
  // Uses the fields set above, so it has to follow them, and the difference rectangle must not be
  // empty. The column divisor is 2 for even widths; the row divisor is 1 for coding mode 3 at full
  // scale, otherwise 2.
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
  // make_unique zeroes the block. For 64 x 24 in coding mode 2 it holds 1536 samples of plane 0,
  // twice 384 differences and a tail of 160, 2464 in all.
  p.buffer = std::make_unique<std::uint16_t[]>(samples0 + 2 * std::size_t{p.diffSamples} + tail);
  // The three pointers only borrow from buffer. They stay valid when a PlanesB is moved, because
  // the heap block keeps its place.
  p.plane0 = p.buffer.get();
  p.a = reinterpret_cast<std::int16_t*>(p.buffer.get() + samples0);
  p.b = p.a + p.diffSamples;
  return p;
}

PlanesB RandomPlanesB(const DecodeGeometry& g, bool fullRange, std::mt19937& random) {
  PlanesB p = AllocatePlanesB(g);
  const std::size_t samples0 = std::size_t{p.stride} * p.rows;
  // The full range covers every 16-bit value, so it reaches the extremes that the typical range
  // avoids. The tail is not filled and stays zero.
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
  // A band gets at most h / 4 pairs, about half the rectangle: 8 rows for h = 18. The outer max
  // keeps the range valid for h = 2, where h / 4 is 0.
  std::uniform_int_distribution<std::uint32_t> pairs(1, std::max<std::uint32_t>(1, h / 4));
  for (std::uint32_t r = y; r < y + h;) {
    // The last band is clipped to the rows left, which are even in number as long as h is even.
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
  // Both out and rect describe the whole image for every band. firstRow counts in plane rows, so
  // the first band starts at rectY and not at 0.
  kernel(out, &rec, planes.plane0, planes.a, planes.b, rect,
         static_cast<std::uint16_t>(planes.stride), band.firstRow, band.rowCount, lattice, n);
}

std::vector<test::PartitionedMacroblockLevels> SmoothLevels(int mode, int across, int down, std::uint32_t seed,
                                                            int lumaBase) {
  const std::array<int, 2> positions = test::PartitionedBlockPositions(mode);
  std::mt19937 random(seed);
  std::vector<test::PartitionedMacroblockLevels> mbs(static_cast<std::size_t>(across) * down);
  for (int i = 0; i < across * down; ++i) {
    auto& mb = mbs[static_cast<std::size_t>(i)];
    const int x = i % across, y = i / across;
    for (auto* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
      // The first entry of positions is the block length for y0 and y1, the second for a and b.
      // With lumaBase 100, the macroblock at x = 2, y = 1 gets 100 + 80 + 25 = 205 in y0 and y1
      // and 30 * 3 - 60 = 30 in a and b.
      const bool luma = block == &mb.y0 || block == &mb.y1;
      block->assign(static_cast<std::size_t>(positions[luma ? 0 : 1]), 0);
      (*block)[0] = luma ? lumaBase + 40 * x + 25 * y : 30 * ((x + y) % 5) - 60;
      // The remainder is cast to a signed type before 4 is taken off, which gives -4 to 4; in
      // unsigned arithmetic the low values would wrap.
      for (int p = 1; p < 6; ++p) (*block)[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(random() % 9) - 4;
    }
  }
  return mbs;
}

Decoded DecodeFrame(const std::vector<std::uint8_t>& bitstream, int scale, const CropRect& request) {
  test::TileJobOptions options;
  options.scale = scale;
  options.noise = false;
  const test::TileJob job(bitstream, options);
  const FrameHeader& header = job.Header();
  const TileDecode decoder =
      sse41::TileDecoderTableC[TileDecoderIndexC(header.codingMode, static_cast<std::uint32_t>(scale),
                                                 header.DeblockSubIndex())];
  const test::TileJobOutput out = job.Run(decoder);

  Decoded d{};
  // The request and the scale passed here are relative to the header's resolution reduction; the
  // crop reports its scale from full resolution again, which the next check confirms.
  const ScaledCrop crop =
      GetScaledCropRect(header, request, scale - static_cast<int>(header.ResolutionReduction()));
  EXPECT_EQ(crop.scaleIndex, scale);
  BuildDecodeGeometry(&d.geometry, crop.scaleIndex, header, crop.rect);
  // The kernels walk the planes with the geometry's widths, so these must equal the strides the
  // decoder wrote with, or rows would shift against each other.
  EXPECT_EQ(d.geometry.planeWidth, job.Plane0Stride());
  EXPECT_EQ(d.geometry.diffWidth, job.DiffStride());
  EXPECT_EQ(d.geometry.diffWidth * 2, d.geometry.planeWidth);
  d.planes = AllocatePlanesB(d.geometry);
  PlanesB& p = d.planes;
  EXPECT_EQ(out.plane0.size(), std::size_t{p.stride} * p.rows);
  EXPECT_EQ(out.planeA.size(), p.diffSamples);
  // EXPECT does not stop the function, so the copy is limited to the smaller size and a mismatch
  // is reported without running over either buffer. The factor 2 turns samples into bytes.
  std::memcpy(p.plane0, out.plane0.data(),
              std::min<std::size_t>(out.plane0.size(), std::size_t{p.stride} * p.rows) * 2);
  std::memcpy(p.a, out.planeA.data(), std::min<std::size_t>(out.planeA.size(), p.diffSamples) * 2);
  std::memcpy(p.b, out.planeB.data(), std::min<std::size_t>(out.planeB.size(), p.diffSamples) * 2);
  return d;
}

}  // namespace kestrix::row_kernel_b_test
