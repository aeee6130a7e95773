// Bodies on planes, lattices and outputs that hold exactly what the bodies
// may touch, each its own allocation: under AddressSanitizer any read or
// write outside fails. Also: degenerate quad weights give NaN differences,
// and a flat patch keeps its colour at reduced resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "../isa/isa_test_support.h"
#include "../output/table_b_stage_fixtures.h"
#include "isa/generated/row_bodies_b1/output_stage_b_members.h"
#include "isa/output/output_formats.h"
#include "jobs/chroma_weights.h"
#include "output_stage_b_frame.h"

namespace kestrix {
namespace {

using namespace testing;
namespace flags = output_stage_b_flags;

// One exactly sized allocation whose element `origin` is addressed through a
// base pointer as (row, column).
template <class T>
struct Window {
  std::unique_ptr<T[]> storage;
  const T* base;
  Window(std::int64_t firstRow, std::int64_t firstColumn, std::int64_t rows, std::int64_t columns,
         std::uint32_t stride, std::mt19937& rng, int low, int high) {
    const std::int64_t span = (rows - 1) * stride + columns;
    storage.reset(new T[static_cast<std::size_t>(span)]);
    std::uniform_int_distribution<int> value(low, high);
    for (std::int64_t i = 0; i < span; ++i) storage[i] = static_cast<T>(value(rng));
    base = storage.get() - (firstRow * static_cast<std::int64_t>(stride) + firstColumn);
  }
};

struct ExactBlock {
  std::unique_ptr<std::uint8_t[]> rows[2];
  explicit ExactBlock(int column) {
    const bool planar = column == 5 || column == 7;
    const std::size_t bytes = (planar ? 3 : 1) * 8 * static_cast<std::size_t>(kBytesPerPixel[column]);
    for (auto& r : rows) r.reset(new std::uint8_t[bytes]);
  }
  static constexpr std::uint32_t kPlaneSize = 8;  // planes follow each other within a row's allocation
};

TEST(OutputStageBFootprint, EveryBodyStaysInsideItsPlanesLatticeAndOutput) {
  const bool sse = platform::DetectCpuFeatures().sse41;
  std::mt19937 rng(6111);
  for (const OutputStageBMember& m : kOutputStageBMembers) {
    const bool scaled = (m.key & flags::kScaled) != 0;
    for (int repeat = 0; repeat < 2; ++repeat) {
      BodyHarness h;
      FillPlausibleRecord(h.record(), m.key, m.column, rng);
      if (repeat == 1) h.record().stageCode = 0.0f;  // a zero floor
      const std::uint32_t stride = 2 * std::uniform_int_distribution<std::uint32_t>(16, 200)(rng);
      const std::uint32_t diffStride = stride >> 1;
      const int xd = std::uniform_int_distribution<int>(1, 7)(rng), yd = std::uniform_int_distribution<int>(1, 90)(rng);
      Positions at{};
      std::unique_ptr<Window<std::uint16_t>> p0;
      std::unique_ptr<Window<std::int16_t>> a, b;
      if (scaled) {
        const int x = 2 * xd - h.record().rectX, y = 2 * yd - h.record().rectY;
        at = {Positions::Pack(x, y), Positions::Pack(-7, -7), Positions::Pack(xd, yd)};
        p0 = std::make_unique<Window<std::uint16_t>>(2 * yd, 2 * xd, 4, 10, stride, rng, 0, 65535);
        a = std::make_unique<Window<std::int16_t>>(yd, xd, 2, 8, diffStride, rng, -32768, 32767);
        b = std::make_unique<Window<std::int16_t>>(yd, xd, 2, 8, diffStride, rng, -32768, 32767);
      } else {
        at = {Positions::Pack(-7, -7), Positions::Pack(2 * xd, 2 * yd), Positions::Pack(xd, yd)};
        p0 = std::make_unique<Window<std::uint16_t>>(2 * yd - 1, 2 * xd - 1, 4, 11, stride, rng, 0, 65535);
        a = std::make_unique<Window<std::int16_t>>(yd, xd, 2, 8, diffStride, rng, -32768, 32767);
        b = std::make_unique<Window<std::int16_t>>(yd - 1, xd - 1, 2, 8, diffStride, rng, -32768, 32767);
      }
      h.plane0 = p0->base;
      h.planeA = a->base;
      h.planeB = b->base;
      h.stride = stride;
      std::unique_ptr<float[]> lattice;
      if (m.key & flags::kLut3D) {
        h.lut3dSize = repeat == 0 ? 1 : 3;  // a one-point lattice is 12 bytes
        const std::size_t floats = 3 * static_cast<std::size_t>(h.lut3dSize) * h.lut3dSize * h.lut3dSize;
        lattice.reset(new float[floats]);
        for (std::size_t i = 0; i < floats; ++i) lattice[i] = RandomLevel(rng);
        h.lut3d = lattice.get();
      }
      h.planeSize = ExactBlock::kPlaneSize;
      const OutputStageBContext* ctx = h.Build();
      ExactBlock out(m.column);
      OutputStageBFor<scalar::Lanes>(m.key, m.column)(ctx, out.rows[0].get(), out.rows[1].get(), at.blockPos,
                                                      at.posFull, at.posDiff);
      if (sse)
        OutputStageBFor<sse41::Lanes>(m.key, m.column)(ctx, out.rows[0].get(), out.rows[1].get(), at.blockPos,
                                                       at.posFull, at.posDiff);
    }
  }
}

// A block of one colour at `at`, in RGBU16; `weights` (40 floats) replace the
// record's quad weights where given; `nanDifferences` makes the difference
// curve give NaN everywhere.
std::vector<std::uint16_t> FlatBlock(std::uint32_t key, const float* weights, const Positions& at, int da, int db,
                                     bool nanDifferences = false) {
  BodyHarness h;
  std::mt19937 rng(1);
  FillPlausibleRecord(h.record(), key, kColumnRGBU16, rng);
  if (weights) {
    for (int i = 0; i < 40; ++i) h.record().chromaWeights[i] = weights[i];
  }
  if (nanDifferences) h.record().blackAtReference = std::numeric_limits<float>::quiet_NaN();
  Planes planes;
  for (auto& v : planes.p0) v = 20000;
  for (auto& v : planes.a) v = static_cast<std::int16_t>(da);
  for (auto& v : planes.b) v = static_cast<std::int16_t>(db);
  planes.Attach(h);
  OutputBlock out(kColumnRGBU16);
  h.planeSize = out.PlaneSize();
  const OutputStageBContext* ctx = h.Build();
  OutputStageBFor<scalar::Lanes>(key, kColumnRGBU16)(ctx, out.Row(0), out.Row(1), at.blockPos, at.posFull,
                                                      at.posDiff);
  std::vector<std::uint16_t> pixels(48);
  std::memcpy(pixels.data(), out.Row(0), 48);
  std::memcpy(pixels.data() + 24, out.Row(1), 48);
  return pixels;
}

// A scaled block of one colour through the given quad weights.
std::vector<std::uint16_t> FlatScaledBlock(const float* weights, std::uint32_t key, int da = 900, int db = -600) {
  return FlatBlock(key, weights, Positions{Positions::Pack(6, 2), 0, Positions::Pack(5, 2)}, da, db);
}

// The same patch at full resolution.
std::vector<std::uint16_t> FlatFullBlock(std::uint32_t key, int da = 900, int db = -600, bool nanDifferences = false) {
  return FlatBlock(key, nullptr, Positions{0, Positions::Pack(10, 4), Positions::Pack(5, 2)}, da, db, nanDifferences);
}

// Coding mode 1 at reduced resolution: with the record builder's weight sets
// for it (equal weights, each set summing to 1) a flat patch keeps the colour
// of the full-scale decode, within one 16-bit code; with all-zero sets every difference is 0 / 0, NaN, as in a
// full-resolution patch whose difference curve gives NaN: both are white at the colour conversion.
TEST(OutputStageBFootprint, CodingModeOnePatchKeepsItsColour) {
  for (std::uint32_t key : {0u, 1u, 16u, 32u}) {
    const std::vector<std::uint16_t> full = FlatFullBlock(key);
    for (int scale = 1; scale <= 2; ++scale) {  // eighth scale never reaches the bodies
      const ChromaWeightTable& table = ChromaWeightsFor(1, scale);
      float weights[40];
      for (int i = 0; i < 40; ++i) {
        weights[i] = static_cast<float>(table.numerators[i]) / static_cast<float>(table.denominator);
        if (i % 4 == 3) {
          EXPECT_EQ(table.numerators[i - 3] + table.numerators[i - 2] + table.numerators[i - 1] + table.numerators[i],
                    table.denominator);
        }
      }
      const std::vector<std::uint16_t> scaled = FlatScaledBlock(weights, key | flags::kScaled);
      for (int i = 0; i < 48; ++i) EXPECT_NEAR(scaled[i], full[i], 1) << "key " << key << " element " << i;
    }
    EXPECT_NE(full[0], full[2]) << "the patch has a colour";

    const float zeros[40] = {};
    const std::vector<std::uint16_t> white = FlatScaledBlock(zeros, key | flags::kScaled);
    const std::vector<std::uint16_t> nanDifferences = FlatFullBlock(key, 900, -600, true);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(white[i], nanDifferences[i]) << "key " << key << " element " << i;
    EXPECT_NE(white, full) << "key " << key;
  }
}

}  // namespace
}  // namespace kestrix
