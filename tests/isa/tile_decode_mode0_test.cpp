// The coding-mode-0 tile decoders of tables C, D and E: the SSE 4.1 build
// against the scalar reference on test-encoder frames, and what the outputs
// mean (an image round trip, reduced scales as box means of the full decode,
// records and planes as the same coefficients).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "isa/inverse_transforms.h"
#include "isa/kernel_selection.h"
#include "isa_test_support.h"
#include "mode0_test_image.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/image_encoder.h"
#include "tests/support/tile_job.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using test::TileJob;
using test::TileJobOptions;
using test::TileJobOutput;
using test::TileTable;
using test::kScalarTileTables;
using test::kSse41TileTables;
using test::TileKernelOf;

// Sparse random levels with large first coefficients, like camera content.
std::vector<test::Mode0MacroblockLevels> RandomLevels(size_t count, uint32_t seed, unsigned sideBits) {
  std::mt19937 random(seed);
  std::vector<test::Mode0MacroblockLevels> mbs(count);
  // The parameter is generic because the luma blocks have 64 levels and the other two 32. All
  // blocks share one generator, so the order of fills and draws decides which frame a seed gives.
  auto fill = [&](auto& block, int spread) {
    block[0] = static_cast<int32_t>(random() % 2001) - 1000;
    for (size_t k = 1; k < block.size(); ++k) {
      // About one level in four is set. random() is unsigned, so the remainder starts at 0 and
      // subtracting spread after the cast centres it: 0 to 120 becomes -60 to 60.
      if (random() % 4 == 0) block[k] = static_cast<int32_t>(random() % (2 * spread + 1)) - spread;
    }
  };
  for (auto& mb : mbs) {
    fill(mb.y0, 60);
    fill(mb.y1, 60);
    fill(mb.a, 30);
    fill(mb.b, 30);
    // The mask keeps what the frame will code: 4 bits give 0 to 15, 12 bits give 0 to 4095. The
    // zero case is separate and draws no number.
    mb.sideInfo = sideBits ? static_cast<uint32_t>(random()) & ((1u << sideBits) - 1) : 0;
  }
  return mbs;
}

// A 12 x 6 macroblock frame in 3 x 2 tiles (uneven), random content.
std::vector<uint8_t> RandomMode0Frame(uint32_t deblockLevel, bool noise, uint32_t seed) {
  test::FrameHeaderBuilder builder;
  builder.Quantiser(6).NoiseSeeds(0x0123456789ABCDEFull + seed, 0xFEDCBA9876543210ull);
  if (noise) builder.NoiseLevels(700, 1500);
  // In each pair twice the first weight plus the second is 16, for example 2 * 3 + 10. The
  // smoothing divides by 16, so flat areas keep their value.
  builder.DeblockWeights({{{4, 8}, {2, 12}, {3, 10}, {5, 6}}});
  const unsigned sideBits = 4 * deblockLevel;
  return test::EncodeMode0Frame(builder, 16 * 12, 8 * 6, RandomLevels(12 * 6, seed, sideBits), 3, 2, deblockLevel);
}

// The parameter is the name of a vector build, which the test looks up first.
class TileDecodeMode0Differential : public ::testing::TestWithParam<const char*> {};

TEST_P(TileDecodeMode0Differential, TheBuildMatchesTheScalarReference) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  for (uint32_t level : {0u, 1u, 3u}) {  // d = 0, 1, 2
    for (bool noise : {false, true}) {
      const std::vector<uint8_t> frame = RandomMode0Frame(level, noise, 17 + level);
      for (TileTable table : {TileTable::Samples, TileTable::Coefficients, TileTable::Planar}) {
        for (int scale = 0; scale < 4; ++scale) {
          TileJobOptions options;
          options.scale = scale;
          options.table = table;
          options.noise = noise;
          const TileJob job(frame, options);
          const TileDecode reference = TileKernelOf(kScalarTileTables, job, table, scale);
          const TileDecode vector = TileKernelOf(build.tileDecoders, job, table, scale);
          ASSERT_NE(reference, nullptr);
          ASSERT_NE(vector, nullptr);
          const TileJobOutput expected = job.Run(reference);
          const TileJobOutput got = job.Run(vector);
          EXPECT_TRUE(got == expected) << "level " << level << " noise " << noise << " table " << int(table)
                                       << " scale " << scale;
          // Two decoders that both gave up could still agree, so every tile must report success as
          // well.
          EXPECT_TRUE(std::all_of(got.results.begin(), got.results.end(), [](bool r) { return r; }));
        }
      }
    }
  }
}

KX_INSTANTIATE_VECTOR_BUILDS(TileDecodeMode0Differential);

template <class T>
double Rms(const std::vector<T>& a, const std::vector<T>& b) {
  // The sum runs over a's length, so b must be at least as long. An empty a gives 0 / 0, a NaN,
  // which fails the EXPECT_LT checks.
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::pow(double(a[i]) - double(b[i]), 2);
  return std::sqrt(sum / double(a.size()));
}

TileJobOutput DecodeImage(const std::vector<uint8_t>& frame, int scale, TileTable table = TileTable::Samples,
                          bool sideInfo = true) {
  TileJobOptions options;
  options.scale = scale;
  options.table = table;
  options.sideInfo = sideInfo;
  const TileJob job(frame, options);
  return job.Run(TileKernelOf(kSse41TileTables, job, table, scale));
}

TEST(TileDecodeMode0, ImageRoundTripAtFullScale) {
  const test::Mode0Planes image = test::Mode0TestImage(16 * 10, 8 * 6);
  const std::vector<uint8_t> frame = test::EncodeMode0Image(image, 2, 2);
  const TileJobOutput out = DecodeImage(frame, 0);
  // The planes are compared in sample units: 0.6 leaves room for rounding, but an offset of one on
  // every sample would give an RMS of 1 and fail.
  EXPECT_LT(Rms(out.plane0, image.plane0), 0.6);
  EXPECT_LT(Rms(out.planeA, image.a), 0.6);
  EXPECT_LT(Rms(out.planeB, image.b), 0.6);
  for (bool r : out.results) EXPECT_TRUE(r);
}

// The mean of each n x n group of a plane.
template <class T>
std::vector<double> BoxMeans(const std::vector<T>& plane, uint32_t width, uint32_t height, uint32_t n) {
  std::vector<double> means;
  // Groups that would cross the right or bottom edge are left out. 160 x 48 with n = 4 gives 40 *
  // 12 = 480 means, in the row order of the reduced plane; n = 1 only converts to double.
  for (uint32_t y = 0; y + n <= height; y += n) {
    for (uint32_t x = 0; x + n <= width; x += n) {
      double sum = 0;
      for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) sum += plane[(y + j) * width + x + i];
      }
      means.push_back(sum / (n * n));
    }
  }
  return means;
}
template <class T>
double MaxDistance(const std::vector<T>& reduced, const std::vector<double>& means) {
  double worst = 0;
  for (size_t i = 0; i < means.size(); ++i) worst = std::max(worst, std::abs(double(reduced[i]) - means[i]));
  return worst;
}

TEST(TileDecodeMode0, ReducedScalesAreBoxMeansOfTheFullDecode) {
  const uint32_t width = 16 * 10, height = 8 * 6;
  const std::vector<uint8_t> frame = test::EncodeMode0Image(test::Mode0TestImage(width, height), 2, 2);
  const TileJobOutput full = DecodeImage(frame, 0);
  const TileJobOutput half = DecodeImage(frame, 1);
  const TileJobOutput quarter = DecodeImage(frame, 2);
  // The size is 160 * 48 / 4 = 1920. It is asserted first because MaxDistance takes its length
  // from the means and indexes the reduced plane with it.
  ASSERT_EQ(half.plane0.size(), full.plane0.size() / 4);
  EXPECT_LE(MaxDistance(half.plane0, BoxMeans(full.plane0, width, height, 2)), 1.0);
  // Planes A and B already have half the luma resolution each way, so half scale keeps their size
  // and n is 1. Only from quarter scale do they shrink, with n = 2.
  EXPECT_LE(MaxDistance(half.planeA, BoxMeans(full.planeA, width / 2, height / 2, 1)), 1.0);
  EXPECT_LE(MaxDistance(half.planeB, BoxMeans(full.planeB, width / 2, height / 2, 1)), 1.0);
  EXPECT_LE(MaxDistance(quarter.plane0, BoxMeans(full.plane0, width, height, 4)), 1.0);
  EXPECT_LE(MaxDistance(quarter.planeA, BoxMeans(full.planeA, width / 2, height / 2, 2)), 1.0);
  EXPECT_LE(MaxDistance(quarter.planeB, BoxMeans(full.planeB, width / 2, height / 2, 2)), 1.0);
}

// Records of table D through the coding-mode-0 transforms give the planes of
// table C (the weights are neutral, so deblocking changes nothing).
TEST(TileDecodeMode0, RecordsThroughTheTransformsAreTheSamples) {
  const uint32_t width = 16 * 6, height = 8 * 4;
  test::FrameHeaderBuilder builder = test::NearLosslessMode0Builder();
  builder.NoiseLevels(900, 2000).NoiseSeeds(5, 6);
  const std::vector<uint8_t> frame =
      test::EncodeMode0Frame(builder, width, height,
                             test::Mode0LevelsFromPlanes(test::Mode0TestImage(width, height)), 2, 2, 2);
  const TileJobOutput samples = DecodeImage(frame, 0);
  const TileJobOutput records = DecodeImage(frame, 0, TileTable::Coefficients);
  std::vector<uint16_t> plane0(width * height);
  std::vector<int16_t> a(width * height / 4), b(width * height / 4);
  using T = InverseTransforms<scalar::Lanes>;
  for (uint32_t m = 0; m < (width / 16) * (height / 8); ++m) {
    // A full-scale record is 192 values: two 8 x 8 luma blocks at 0 and 64, then the 8 x 4 blocks
    // of planes A and B at 128 and 160.
    const int16_t* r = reinterpret_cast<const int16_t*>(records.plane0.data()) + 192 * m;
    const uint32_t row = m / (width / 16), column = m % (width / 16);
    // For m = 7, with 6 macroblocks across, row and column are both 1: luma starts at 8 * 96 + 16
    // = 784 and the other two planes at 4 * 48 + 8 = 200.
    uint16_t* luma = plane0.data() + row * 8 * width + column * 16;
    const size_t diff = row * 4 * (width / 2) + column * 8;
    // Strides are in bytes: 2 * width for a luma row of 16-bit samples, and width for a row of
    // plane A or B, which has half as many.
    T::InverseTransform8x8(luma, 2 * width, r);
    T::InverseTransform8x8(luma + 8, 2 * width, r + 64);
    T::InverseTransform8x4(a.data() + diff, width, r + 128);
    T::InverseTransform8x4(b.data() + diff, width, r + 160);
  }
  EXPECT_EQ(plane0, samples.plane0);
  EXPECT_EQ(a, samples.planeA);
  EXPECT_EQ(b, samples.planeB);
  // Both tables must leave the noise generators in the same state, so decoding to records may not
  // draw more or less than decoding to samples.
  EXPECT_EQ(records.noiseStates, samples.noiseStates);
  EXPECT_EQ(records.sideInfo, samples.sideInfo);
}

TEST(TileDecodeMode0, CoefficientKernelsAgreeAcrossScalesWithoutSideInformation) {
  const std::vector<uint8_t> frame = RandomMode0Frame(2, true, 99);
  for (TileTable table : {TileTable::Coefficients, TileTable::Planar}) {
    const TileJobOutput full = DecodeImage(frame, 0, table, false);
    // Without the side-information row, scales 1 and 2 must match the full-scale output entirely.
    // Scale 3 stays out, as its mode 0 records hold 12 values, not 192.
    EXPECT_TRUE(DecodeImage(frame, 1, table, false) == full) << int(table);
    EXPECT_TRUE(DecodeImage(frame, 2, table, false) == full) << int(table);
    // With a side-information row only the full-scale kernel fills it.
    const TileJobOutput withSide = DecodeImage(frame, 0, table, true);
    EXPECT_EQ(withSide.plane0, full.plane0);
    EXPECT_FALSE(std::all_of(withSide.sideInfo.begin(), withSide.sideInfo.end(), [](uint8_t v) { return v == 0xEE; }));
  }
}

TEST(TileDecodeMode0, PlanarLayoutHoldsTheRecords) {
  const uint32_t width = 16 * 12, height = 8 * 6;
  const std::vector<uint8_t> frame = RandomMode0Frame(1, true, 5);
  for (int scale : {0, 3}) {
    const TileJobOutput records = DecodeImage(frame, scale, TileTable::Coefficients);
    const TileJobOutput planar = DecodeImage(frame, scale, TileTable::Planar);
    const int16_t* rec = reinterpret_cast<const int16_t*>(records.plane0.data());
    const int16_t* p0 = reinterpret_cast<const int16_t*>(planar.plane0.data());
    const uint32_t across = width / 16;
    for (uint32_t m = 0; m < across * (height / 8); ++m) {
      // A macroblock's two luma blocks lie back to back, and a macroblock row is 8 * width values
      // long. For m = 13 with 12 across: 8 * 192 + 128 = 1664. Planes A and B are simply packed,
      // 32 values per macroblock.
      const int16_t* luma = p0 + (m / across) * 8 * width + (m % across) * 128;
      const int16_t* pa = planar.planeA.data() + 32 * m;
      const int16_t* pb = planar.planeB.data() + 32 * m;
      if (scale == 0) {
        for (int i = 0; i < 128; ++i) ASSERT_EQ(luma[i], rec[192 * m + i]) << m << " " << i;
        for (int i = 0; i < 32; ++i) ASSERT_EQ(pa[i], rec[192 * m + 128 + i]);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(pb[i], rec[192 * m + 160 + i]);
      } else {
        // An eighth-scale record has 12 values: one for each luma block, then five for plane A and
        // five for plane B.
        const int16_t* r = rec + 12 * m;
        EXPECT_EQ(luma[0], r[0]);
        EXPECT_EQ(luma[64], r[1]);
        for (int i = 0; i < 128; ++i) {
          if (i != 0 && i != 64) {
            ASSERT_EQ(static_cast<uint16_t>(luma[i]), 0x5A5A) << "left alone";
          }
        }
        // These are the places in the 32-value block where r[2] to r[6], or r[7] to r[11], must
        // land. The other places are not checked here.
        const int kept[5] = {0, 4, 12, 20, 28};
        for (int k = 0; k < 5; ++k) {
          EXPECT_EQ(pa[kept[k]], r[2 + k]);
          EXPECT_EQ(pb[kept[k]], r[7 + k]);
        }
      }
    }
  }
}

TEST(TileDecodeMode0, OneMacroblockAtEveryScaleAndEighthScaleLuma) {
  struct Case {
    int32_t first;
    uint16_t sample;
  };
  // The expected samples follow 2048 + ((first + 4) >> 3), clamped to 0..4095: 800 gives 2048 +
  // 100, -4 gives 2048 + 0, -5 gives 2048 - 1, and 16383 reaches 4096 and is cut to 4095.
  const Case cases[] = {{800, 2148}, {-16383, 0}, {16383, 4095}, {0, 2048}, {-4, 2048}, {-5, 2047}};
  for (const Case& c : cases) {
    std::vector<test::Mode0MacroblockLevels> mbs(1);
    mbs[0].y0[0] = c.first;
    mbs[0].y1[0] = c.first;
    const std::vector<uint8_t> frame =
        test::EncodeMode0Frame(test::NearLosslessMode0Builder(), 16, 8, mbs, 1, 1, 0);
    for (int scale = 0; scale < 4; ++scale) {
      const TileJobOutput out = DecodeImage(frame, scale);
      const ScaledBlockEntry& e = ScaledBlocks(0, scale);
      ASSERT_EQ(out.plane0.size(), size_t(e.lumaRows * e.lumaWidth));
      ASSERT_EQ(out.planeA.size(), size_t(e.chromaRows * e.chromaColumns));
      // The fill 0x5A5A is 23130, above the largest sample 4095, so no decoded value can be
      // mistaken for it.
      for (uint16_t v : out.plane0) EXPECT_NE(v, 0x5A5A) << "every sample written";
      if (scale == 3) {
        EXPECT_EQ(out.plane0[0], c.sample) << c.first;
        EXPECT_EQ(out.plane0[1], c.sample) << c.first;
      }
    }
  }
}

TEST(TileDecodeMode0, ATileThatRunsOutClearsItsLastMacroblockAndSkipsDeblocking) {
  const std::vector<uint8_t> frame = RandomMode0Frame(1, false, 3);
  TileJobOptions options;
  const TileJob job(frame, options);
  const TileDecode kernel = TileKernelOf(kSse41TileTables, job, TileTable::Samples, 0);
  TileJobOutput whole = job.FreshOutputs(0x5A5A);
  TileContext context = job.ContextOf(0, 0, whole);
  ASSERT_TRUE(kernel(&context, &job.State(), frame.data()));

  // Cut the tile's extent inside its last macroblock: everything before it
  // decodes as before, the last macroblock is cleared to zero, and no edge is
  // smoothed.
  TileJobOutput cut = job.FreshOutputs(0x5A5A);
  // This context writes to its own buffers, so the first decode stays intact as the reference and
  // only this extent is shortened.
  TileContext shorter = job.ContextOf(0, 0, cut);
  shorter.substreamSize[0] -= 3;
  EXPECT_FALSE(kernel(&shorter, &job.State(), frame.data()));
  const uint32_t stride = job.Plane0Stride();
  const uint32_t tileRows = context.tileBlocksDown * 8, tileColumns = context.tileBlocksAcross * 16;
  // Tile (0, 0) starts at the frame's origin, so its own rows and columns index plane0 directly.
  // The loops cover its bottom right macroblock, 16 samples wide and 8 high.
  for (uint32_t y = tileRows - 8; y < tileRows; ++y) {
    for (uint32_t x = tileColumns - 16; x < tileColumns; ++x) EXPECT_EQ(cut.plane0[y * stride + x], 0);
  }
  // Samples next to a horizontal edge differ from the deblocked decode only
  // by the smoothing; the first macroblock row's interior equals it.
  for (uint32_t x = 0; x < tileColumns; ++x) EXPECT_EQ(cut.plane0[2 * stride + x], whole.plane0[2 * stride + x]);
  bool someEdgeDiffers = false;
  // Row 7 is the last line above the first horizontal edge, smoothed in the whole decode but not
  // in the cut one. Single samples may still agree, so one difference along the row is enough.
  for (uint32_t x = 0; x < tileColumns; ++x) someEdgeDiffers |= cut.plane0[7 * stride + x] != whole.plane0[7 * stride + x];
  EXPECT_TRUE(someEdgeDiffers);
}

}  // namespace
}  // namespace kestrix
