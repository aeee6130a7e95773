/*
 * Makes random but repeatable inputs for row kernels and compares their output. A colour set-up
 * becomes a constants record, which Perturb may vary; planes, lattice and bands come from the
 * caller's generator, so the order of calls decides what each one gets. RunBand passes them to a
 * kernel one band at a time, and FirstDifference compares two output images.
 */
#include "tests/support/row_kernel_a_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "colour/colour_setup_builder.h"
#include "jobs/frame_processing_constants_builder.h"
#include "isa/output/output_formats.h"
#include "tests/colour/colour_setup_test_keys.h"

namespace kestrix::row_kernel_a_test {

std::unique_ptr<ColourSetup> TypicalColourSetup() {
  auto setup = std::make_unique<ColourSetup>();
  if (!BuildColourSetup(*setup, colour_test::TypicalKey())) throw std::runtime_error("no typical colour set-up");
  return setup;
}

std::unique_ptr<FrameProcessingConstants> RecordFor(const ColourSetup& setup, const RowKernelADescriptor& d,
                                                    std::uint32_t lut3dSize) {
  return RecordFor(setup, d.column, lut3dSize, (d.flags & kRowKernelAFlagHR) != 0,
                   (d.flags & kRowKernelAFlagSatComp) != 0, (d.flags & kRowKernelAFlagCurve) != 0);
}

std::unique_ptr<FrameProcessingConstants> RecordFor(const ColourSetup& s, int column, std::uint32_t lut3dSize,
                                                    bool highlightRecovery, bool satComp, bool curve) {
  // Works on a copy, so the caller's set-up keeps its own switches and saturation.
  auto setup = std::make_unique<ColourSetup>(s);
  setup->highlightRecovery = highlightRecovery;
  setup->gamutCompression = satComp;
  setup->chromaBlend = 0;
  // With the curve wanted, a saturation of 1 becomes 0.7 while 1.3 stays 1.3; without it the value
  // is forced to 1.
  setup->saturation = !curve ? 1.0f : s.saturation == 1.0f ? 0.7f : s.saturation;
  setup->stageCode = std::max(1, s.stageCode);
  // A zero geometry leaves the crop and the chroma weights zero: table A reads neither.
  auto rec = std::make_unique<FrameProcessingConstants>();
  BuildFrameProcessingConstants(rec.get(), *setup, DecodeGeometry{}, kResourceFormatCodes[column], lut3dSize,
                                false);
  return rec;
}

// Scales by factors from 0.9 to 1.1, so a zero stays zero and no sign flips. The pattern and stage
// code are drawn afresh instead of scaled.
void Perturb(FrameProcessingConstants& r, std::mt19937& random) {
  std::uniform_real_distribution<float> near(0.9f, 1.1f);
  auto move = [&](float& v) { v *= near(random); };
  for (float& v : r.matrix) move(v);
  for (float& v : r.compressedMatrix) move(v);
  for (float& v : r.whiteBalanceGains) move(v);
  for (float& v : r.whiteBalanceOffsets) move(v);
  move(r.blackModelLinear[0]);
  move(r.hrRule1ToReference);
  move(r.hrRule2ToSource);
  move(r.satCompSlope);
  move(r.satCompThreshold);
  // A zero draws no random number, so the values drawn after it depend on the record as well as on
  // the seed.
  if (r.desaturation != 0.0f) move(r.desaturation);
  r.chromaPattern = std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
  r.stageCode = static_cast<float>(std::uniform_int_distribution<int>(1, 64)(random));
}

std::vector<float> Lattice(std::uint32_t n, std::mt19937& random) {
  // The size_t comes first so that the whole product is computed in that type, not in 32 bits.
  std::vector<float> lattice(std::size_t{n} * n * n * 3);
  std::uniform_real_distribution<float> bend(-0.02f, 0.02f);
  // Five points give steps of 0.25, from 0 to 1; a single point gets step 0 instead of a division
  // by zero.
  const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
  std::size_t i = 0;
  // Blue runs fastest and red slowest: entry (r, g, b) starts at ((r * n + g) * n + b) * 3, so
  // with n = 17 entry (1, 0, 0) starts at float 867.
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t b = 0; b < n; ++b) {
        lattice[i++] = static_cast<float>(r) * step + bend(random);
        lattice[i++] = static_cast<float>(g) * step + bend(random);
        lattice[i++] = static_cast<float>(b) * step + bend(random);
      }
  return lattice;
}

std::vector<float> NonFiniteLattice(std::uint32_t n, std::mt19937& random) {
  std::vector<float> lattice = Lattice(n, random);
  const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
  for (float& v : lattice)
    if (random() % 3 == 0) v = hostile[random() % 5];
  return lattice;
}

Planes RandomPlanes(std::uint32_t stride, std::uint32_t rows, bool scaled, SampleRange range, std::mt19937& random) {
  Planes p;
  p.stride = stride;
  p.rows = rows;
  p.scaled = scaled;
  // The sample counts are computed from stride, rows and scaled, so those three must be set before
  // this.
  p.plane0 = std::make_unique<std::uint16_t[]>(p.plane0Samples());
  p.a = std::make_unique<std::int16_t[]>(p.diffSamples());
  p.b = std::make_unique<std::int16_t[]>(p.diffSamples());
  const bool full = range == SampleRange::kFull;
  // The full range covers each value the 16-bit types can hold; the typical one keeps to 0..4095
  // and differences of at most 1200 either way.
  std::uniform_int_distribution<int> level(0, full ? 65535 : 4095);
  std::uniform_int_distribution<int> difference(full ? -32768 : -1200, full ? 32767 : 1200);
  for (std::size_t i = 0; i < p.plane0Samples(); ++i) p.plane0[i] = static_cast<std::uint16_t>(level(random));
  for (std::size_t i = 0; i < p.diffSamples(); ++i) {
    p.a[i] = static_cast<std::int16_t>(difference(random));
    p.b[i] = static_cast<std::int16_t>(difference(random));
  }
  return p;
}

std::size_t ImageBytes(int column, std::uint32_t w, std::uint32_t h) {
  const std::size_t planes = IsPlanarColumn(column) ? 3 : 1;
  return std::size_t{w} * h * kRowKernelABytesPerPixel[column] * planes;
}

std::vector<Band> RandomBands(std::uint32_t y, std::uint32_t h, std::mt19937& random) {
  std::vector<Band> bands;
  // For 10 rows a band is 1 to 5 high. The inner max keeps the range valid when h is 0 or 1.
  std::uniform_int_distribution<std::uint32_t> height(1, std::max<std::uint32_t>(1, h / 2));
  for (std::uint32_t r = y; r < y + h;) {
    // The last band is cut to the rows left, so the bands cover y to y + h exactly once, without
    // overlap. A height of 0 gives no bands.
    const std::uint32_t n = std::min(height(random), y + h - r);
    bands.push_back({static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(n)});
    r += n;
  }
  std::shuffle(bands.begin(), bands.end(), random);
  return bands;
}

void RunBand(RowKernel kernel, std::uint8_t* out, const FrameProcessingConstants& rec, const Planes& planes,
             const std::uint32_t rect[4], Band band, const float* lattice, std::uint32_t n) {
  // The stride is narrowed to 16 bits here, so planes must be made with a stride of at most 65535.
  kernel(out, &rec, planes.plane0.get(), planes.a.get(), planes.b.get(), rect, static_cast<std::uint16_t>(planes.stride),
         band.firstRow, band.rowCount, lattice, n);
}

std::int64_t FirstDifference(int column, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
  if (!IsFloatColumn(column)) {
    for (std::size_t i = 0; i < bytes; ++i)
      if (a[i] != b[i]) return static_cast<std::int64_t>(i);
    return -1;
  }
  // Floats are compared as whole groups of four bytes, and the result is the offset where the
  // differing float starts. Fewer than four bytes left at the end are not compared.
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    float x, y;
    std::memcpy(&x, a + i, 4);
    std::memcpy(&y, b + i, 4);
    if (std::isnan(x) && std::isnan(y)) continue;
    // Compares bits, not values, so +0 and -0 count as different.
    if (std::memcmp(&x, &y, 4) != 0) return static_cast<std::int64_t>(i);
  }
  return -1;
}

}  // namespace kestrix::row_kernel_a_test
