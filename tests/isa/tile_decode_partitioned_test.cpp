// The tile decoders of coding modes 1-3 (tables C and D): the SSE 4.1 build
// against the scalar reference, records against samples, frames with fewer
// partitions, the eighth-scale walk of coding mode 1, the byte order of the
// side information and rows at strides that are not multiples of 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "isa/inverse_transforms.h"
#include "isa/kernel_selection.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"
#include "isa_test_support.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/image_encoder.h"
#include "tests/support/tile_job.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using test::PartitionedMacroblockLevels;
using test::TileJob;
using test::TileJobOptions;
using test::TileJobOutput;
using test::TileTable;
using test::kScalarTileTables;
using test::kSse41TileTables;
using test::TileKernelOf;

// Random levels at every scan position of the mode, sparse at high positions.
std::vector<PartitionedMacroblockLevels> RandomLevels(int mode, size_t count, uint32_t seed, unsigned sideBits) {
  const std::array<int, 2> positions = test::PartitionedBlockPositions(mode);
  std::mt19937 random(seed);
  std::vector<PartitionedMacroblockLevels> mbs(count);
  for (auto& mb : mbs) {
    for (auto* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
      const int n = positions[block == &mb.y0 || block == &mb.y1 ? 0 : 1];
      block->assign(n, 0);
      (*block)[0] = static_cast<int32_t>(random() % 1601) - 800;
      for (int p = 1; p < n; ++p) {
        if (random() % (p < 16 ? 2 : 9) == 0) (*block)[p] = static_cast<int32_t>(random() % 41) - 20;
      }
    }
    mb.sideInfo = sideBits ? static_cast<uint32_t>(random()) & ((1u << sideBits) - 1) : 0;
  }
  return mbs;
}

unsigned SideBitsOf(int mode, uint32_t level) { return 4 * level * (mode == 2 ? 2 : 1); }

struct FrameSpec {
  int mode;
  uint16_t across, down;  // macroblocks
  uint8_t tileColumns, tileRows;
  uint32_t level;         // deblocking level
  uint32_t reduction;     // partitions: 4 - reduction
  bool noise;
  uint32_t seed;
  bool neutral = false;   // weights (0, 16), factors kept small
};

std::vector<uint8_t> EncodeFrame(const FrameSpec& f, const std::vector<PartitionedMacroblockLevels>& mbs) {
  const test::MacroblockSize mb = test::MacroblockSizeOf(f.mode);
  test::FrameHeaderBuilder builder;
  builder.Quantiser(3).NoiseSeeds(0x9E3779B97F4A7C15ull + f.seed, 0xD1B54A32D192ED03ull);
  if (f.noise) builder.NoiseLevels(900, 1800);
  if (f.neutral) {
    builder.DeblockWeights({{{0, 16}, {0, 16}, {0, 16}, {0, 16}}});
  } else {
    builder.DeblockWeights({{{4, 8}, {2, 12}, {3, 10}, {5, 6}}});
  }
  return test::EncodePartitionedFrame(builder, f.mode, uint16_t(f.across * mb.width), uint16_t(f.down * mb.height),
                                      mbs, f.tileColumns, f.tileRows, f.level, f.reduction);
}
std::vector<uint8_t> EncodeFrame(const FrameSpec& f) {
  return EncodeFrame(f, RandomLevels(f.mode, size_t{f.across} * f.down, f.seed, SideBitsOf(f.mode, f.level)));
}

TileJobOutput Decode(const std::vector<uint8_t>& frame, int scale, TileTable table,
                     const TileDecoderTables& tables = kSse41TileTables, uint32_t padding = 0, bool noise = true) {
  TileJobOptions options;
  options.scale = scale;
  options.table = table;
  options.stridePadding = padding;
  options.noise = noise;
  const TileJob job(frame, options);
  const TileDecode kernel = TileKernelOf(tables, job, table, scale);
  EXPECT_NE(kernel, nullptr);
  return job.Run(kernel);
}

class TileDecodePartitionedDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(TileDecodePartitionedDifferential, TheBuildMatchesTheScalarReference) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  for (int mode = 1; mode <= 3; ++mode) {
    for (uint32_t level : {0u, 1u, mode == 2 ? 2u : 3u}) {  // d = 0, 1, 2
      for (bool noise : {false, true}) {
        // Coding mode 3 needs a resolution reduction; its full-scale kernels
        // are still run on the frame.
        const FrameSpec spec{mode, 7, 5, 3, 2, level, mode == 3 ? 1u : 0u, noise, 31u * mode + level};
        const std::vector<uint8_t> frame = EncodeFrame(spec);
        for (TileTable table : {TileTable::Samples, TileTable::Coefficients}) {
          for (int scale = 0; scale < 4; ++scale) {
            TileJobOptions options;
            options.scale = scale;
            options.table = table;
            options.noise = noise;
            const TileJob job(frame, options);
            const TileJobOutput expected = job.Run(TileKernelOf(kScalarTileTables, job, table, scale));
            const TileJobOutput got = job.Run(TileKernelOf(build.tileDecoders, job, table, scale));
            EXPECT_TRUE(got == expected) << "mode " << mode << " level " << level << " noise " << noise << " table "
                                         << int(table) << " scale " << scale;
            // Without its fourth partition a coding-mode-3 frame overruns at full scale.
            for (bool r : got.results) EXPECT_EQ(r, !(mode == 3 && scale == 0)) << mode << " " << scale;
          }
        }
      }
    }
  }
}

KX_INSTANTIATE_VECTOR_BUILDS(TileDecodePartitionedDifferential);

// Table D records through the scaled transforms give table C's planes when
// deblocking is neutral.
TEST(TileDecodePartitioned, RecordsThroughTheTransformsAreTheSamples) {
  for (int mode = 1; mode <= 3; ++mode) {
    const FrameSpec spec{mode, 5, 4, 2, 2, 1, mode == 3 ? 1u : 0u, true, 7u + mode, true};
    const std::vector<uint8_t> frame = EncodeFrame(spec);
    for (int scale = mode == 3 ? 1 : 0; scale < 4; ++scale) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " scale " << scale);
      TileJobOptions options;
      options.scale = scale;
      const TileJob job(frame, options);
      const TileJobOutput samples = job.Run(TileKernelOf(kSse41TileTables, job, TileTable::Samples, scale));
      const TileJobOutput records = Decode(frame, scale, TileTable::Coefficients);
      const ScaledBlockEntry& e = ScaledBlocks(mode, scale);
      const int np = e.lumaRows * e.lumaWidth / 2, nd = e.chromaRows * e.chromaColumns;
      const uint32_t record = CoefficientRecordValues(mode, scale);
      const uint32_t stride0 = job.Plane0Stride(), strideC = job.DiffStride();
      std::vector<uint16_t> plane0(samples.plane0.size(), 0x5A5A);
      std::vector<int16_t> a(samples.planeA.size()), b(samples.planeB.size());
      const float* h0 = TransformFactors::Plane0Horizontal[mode][scale];
      const float* v0 = TransformFactors::Plane0Vertical[mode][scale];
      const float* hd = TransformFactors::DifferenceHorizontal[mode][scale];
      const float* vd = TransformFactors::DifferenceVertical[mode][scale];
      using T = InverseTransforms<scalar::Lanes>;
      using T12 = TwelvePointTransforms<scalar::Lanes>;
      for (uint32_t m = 0; m < job.BlocksAcross() * job.BlocksDown(); ++m) {
        const int16_t* r = reinterpret_cast<const int16_t*>(records.plane0.data()) + size_t{record} * m;
        const uint32_t row = m / job.BlocksAcross(), column = m % job.BlocksAcross();
        uint16_t* luma = plane0.data() + row * e.lumaRows * stride0 + column * e.lumaWidth;
        const size_t diff = row * e.chromaRows * strideC + column * e.chromaColumns;
        for (int k = 0; k < 2; ++k) {
          uint16_t* d = luma + k * e.lumaWidth / 2;
          const int16_t* c = r + k * np;
          switch (np) {
            case 144: T12::ScaledInverseTransform12x12(d, 2 * stride0, c, h0, v0); break;
            case 64: T::ScaledInverseTransform8x8(d, 2 * stride0, c, h0, v0); break;
            case 16: T::ScaledInverseTransform4x4(d, 2 * stride0, c, h0, v0); break;
            case 4: T::ScaledInverseTransform2x2(d, 2 * stride0, c, h0, v0); break;
            default: {
              const float value = v0[0] * (h0[0] * float(c[0]));
              d[0] = uint16_t(std::clamp(int(value + 2048.5f), 0, 4095));
            }
          }
        }
        for (int k = 0; k < 2; ++k) {
          int16_t* d = (k == 0 ? a.data() : b.data()) + diff;
          const int16_t* c = r + 2 * np + k * nd;
          switch (nd) {
            case 72: T12::ScaledInverseTransform12x6(d, 2 * strideC, c, hd, vd); break;
            case 32: T::ScaledInverseTransform8x4(d, 2 * strideC, c, hd, vd); break;
            case 8: T::ScaledInverseTransform4x2(d, 2 * strideC, c, hd, vd); break;
            case 2: T::ScaledInverseTransform2x1(d, 2 * strideC, c, hd, vd); break;
            default: {
              const float value = vd[0] * (hd[0] * float(c[0]));
              const int rounded = int(std::abs(value) + 0.5f);
              d[0] = int16_t(std::clamp(value < 0 ? -rounded : rounded, -2048, 2047));
            }
          }
        }
      }
      EXPECT_EQ(plane0, samples.plane0);
      EXPECT_EQ(a, samples.planeA);
      EXPECT_EQ(b, samples.planeB);
      EXPECT_EQ(records.noiseStates, samples.noiseStates);
      EXPECT_EQ(records.sideInfo, samples.sideInfo);
    }
  }
}

// A frame with fewer partitions decodes at its reduced scales exactly as the
// same content with four.
TEST(TileDecodePartitioned, FewerPartitionsDecodeAsFour) {
  for (int mode = 1; mode <= 3; ++mode) {
    const std::vector<PartitionedMacroblockLevels> mbs = RandomLevels(mode, 6 * 4, 40u + mode, SideBitsOf(mode, 1));
    const FrameSpec four{mode, 6, 4, 2, 2, 1, mode == 3 ? 1u : 0u, true, 3};
    const std::vector<uint8_t> reference = EncodeFrame(four, mbs);
    for (uint32_t reduction = 1; reduction <= 3; ++reduction) {
      FrameSpec fewer = four;
      fewer.reduction = reduction;
      const std::vector<uint8_t> frame = EncodeFrame(fewer, mbs);
      for (int scale = int(reduction); scale < 4; ++scale) {
        for (TileTable table : {TileTable::Samples, TileTable::Coefficients}) {
          EXPECT_TRUE(Decode(frame, scale, table) == Decode(reference, scale, table))
              << "mode " << mode << " partitions " << 4 - reduction << " scale " << scale << " table " << int(table);
        }
      }
    }
  }
}

// Coding mode 1 at eighth scale: with coefficients at plane-0 positions 1
// and 2 of every block, whose codes follow in partition 0, every block still
// yields its own first coefficient.
TEST(TileDecodePartitioned, EighthScaleOfCodingMode1KeepsPartition0InStep) {
  std::vector<PartitionedMacroblockLevels> mbs = RandomLevels(1, 8 * 3, 11, 8);
  for (auto& mb : mbs) {
    for (auto* block : {&mb.y0, &mb.y1, &mb.a, &mb.b}) {
      (*block)[1] = 5;
      (*block)[2] = -3;
    }
  }
  const FrameSpec spec{1, 8, 3, 2, 1, 2, 0, false, 0};
  const std::vector<uint8_t> frame = EncodeFrame(spec, mbs);
  const TileJobOutput records = Decode(frame, 3, TileTable::Coefficients);
  TileJobOptions options;
  options.scale = 3;
  const TileJob job(frame, options);
  const uint32_t* luma = reinterpret_cast<const uint32_t*>(job.State().dequant.lumaFixed);
  const uint32_t* chroma = reinterpret_cast<const uint32_t*>(job.State().dequant.chromaFixed);
  auto dequantised = [](uint32_t factor, int32_t level) {
    return int16_t(uint16_t(uint64_t((int64_t(factor) * level + 32768) >> 16)));
  };
  for (size_t m = 0; m < mbs.size(); ++m) {
    const int16_t* r = reinterpret_cast<const int16_t*>(records.plane0.data()) + 4 * m;
    EXPECT_EQ(r[0], dequantised(luma[0], mbs[m].y0[0])) << m;
    EXPECT_EQ(r[1], dequantised(luma[0], mbs[m].y1[0])) << m;
    EXPECT_EQ(r[2], dequantised(chroma[0], mbs[m].a[0])) << m;
    EXPECT_EQ(r[3], dequantised(chroma[0], mbs[m].b[0])) << m;
  }
  for (bool ok : records.results) EXPECT_TRUE(ok);
}

// The two-byte side-information field, end to end: coded bits 14-15 = 1 and
// 12-13 = 2 over a coding-mode-2 macroblock at half scale (group A) filter
// columns 0-3 of the edge above it with weight entry 1 and 4-7 with entry 2.
TEST(TileDecodePartitioned, TwoByteFieldsFilterTheColumnsTheyCode) {
  std::vector<PartitionedMacroblockLevels> mbs = RandomLevels(2, 1 * 2, 77, 16);
  mbs[0].sideInfo = 0;
  mbs[1].sideInfo = (1u << 14) | (2u << 12);
  test::FrameHeaderBuilder builder;
  builder.DeblockWeights({{{0, 16}, {1, 14}, {8, 0}, {0, 16}}});
  const test::MacroblockSize mb = test::MacroblockSizeOf(2);
  const std::vector<uint8_t> frame =
      test::EncodePartitionedFrame(builder, 2, mb.width, uint16_t(2 * mb.height), mbs, 1, 1, 2, 0);  // 16 bits
  TileJobOptions options;
  options.scale = 1;
  const TileJob job(frame, options);
  ASSERT_EQ(job.Header().DeblockSubIndex(), 2u);
  const TileDecode deblocked = TileKernelOf(kSse41TileTables, job, TileTable::Samples, 1);
  const TileJobOutput out = job.Run(deblocked);
  ASSERT_EQ(out.sideInfo.size(), 4u);
  EXPECT_EQ(out.sideInfo[2], 0x00);  // least significant byte first
  EXPECT_EQ(out.sideInfo[3], 0x60);
  // The same tile without deblocking: the weight-(0, 16) frame.
  test::FrameHeaderBuilder plainBuilder;
  plainBuilder.DeblockWeights({{{0, 16}, {0, 16}, {0, 16}, {0, 16}}});
  const TileJob plainJob(test::EncodePartitionedFrame(plainBuilder, 2, mb.width, uint16_t(2 * mb.height), mbs, 1, 1, 2, 0),
                         options);
  const TileJobOutput plain = plainJob.Run(deblocked);
  const uint32_t s = job.Plane0Stride();
  for (uint32_t x = 0; x < 16; ++x) {
    const uint32_t n = x < 4 ? 1 : x < 8 ? 8 : 0, c = x < 4 ? 14 : x < 8 ? 0 : 16;
    auto p = [&](uint32_t y) { return uint32_t(plain.plane0[y * s + x]); };
    EXPECT_EQ(out.plane0[7 * s + x], uint16_t((n * (p(6) + p(8)) + c * p(7)) >> 4)) << x;
    EXPECT_EQ(out.plane0[8 * s + x], uint16_t((n * (p(7) + p(9)) + c * p(8)) >> 4)) << x;
  }
}

// Without side information a full-scale coding-mode-1 tile is deblocked with
// the fixed pair (4, 8) whatever weights the header holds: the frame decodes
// to the samples of the same levels coded with neutral side information, with
// the two samples on each side of the horizontal edges (full width) and of the
// vertical edges of the middle macroblock row (not after the last macroblock)
// replaced by (4 (a + e) + 8 b) / 16, computed here sample by sample.
TEST(TileDecodePartitioned, ModeOneWithoutSideInformationFiltersWithTheFixedPair) {
  KX_SKIP_WITHOUT_SSE41();
  constexpr uint32_t kAcross = 2, kDown = 3;
  std::vector<PartitionedMacroblockLevels> mbs = RandomLevels(1, kAcross * kDown, 41, 0);
  const test::FrameHeaderBuilder builder = test::NearLosslessMode1Builder();
  const std::vector<uint8_t> fixed = test::EncodePartitionedFrame(builder, 1, 16 * kAcross, 8 * kDown, mbs, 1, 1, 0, 0);
  const std::vector<uint8_t> neutral =
      test::EncodePartitionedFrame(builder, 1, 16 * kAcross, 8 * kDown, mbs, 1, 1, 2, 0);
  TileJobOptions options;
  options.noise = false;
  const TileJob fixedJob(fixed, options), neutralJob(neutral, options);
  ASSERT_EQ(fixedJob.Header().DeblockSubIndex(), 0u);
  ASSERT_EQ(neutralJob.Header().DeblockSubIndex(), 1u);
  const TileJobOutput plain = neutralJob.Run(TileKernelOf(kSse41TileTables, neutralJob, TileTable::Samples, 0));

  const uint32_t s = fixedJob.Plane0Stride();
  std::vector<uint16_t> want = plain.plane0;
  auto filter = [](int32_t a, int32_t b, int32_t e) { return uint16_t((4 * (a + e) + 8 * b) / 16); };
  for (uint32_t edge : {8u, 16u}) {
    for (uint32_t x = 0; x < 16 * kAcross; ++x) {
      auto at = [&](uint32_t y) -> int32_t { return want[y * s + x]; };
      const uint16_t b = filter(at(edge - 2), at(edge - 1), at(edge)), e = filter(at(edge + 1), at(edge), at(edge - 1));
      want[(edge - 1) * s + x] = b;
      want[edge * s + x] = e;
    }
  }
  for (uint32_t y = 8; y < 16; ++y) {
    for (uint32_t edge : {8u, 16u}) {
      uint16_t* row = want.data() + y * s;
      const uint16_t b = filter(row[edge - 2], row[edge - 1], row[edge]), e = filter(row[edge + 1], row[edge], row[edge - 1]);
      row[edge - 1] = b;
      row[edge] = e;
    }
  }
  ASSERT_NE(want, plain.plane0);
  for (const TileDecoderTables* tables : {&kScalarTileTables, &kSse41TileTables}) {
    const TileJobOutput got = fixedJob.Run(TileKernelOf(*tables, fixedJob, TileTable::Samples, 0));
    for (uint32_t y = 0; y < 8 * kDown; ++y) {
      for (uint32_t x = 0; x < 16 * kAcross; ++x) {
        ASSERT_EQ(got.plane0[y * s + x], want[y * s + x]) << (tables == &kScalarTileTables ? "scalar" : "SSE 4.1")
                                                          << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(got.planeA, plain.planeA);
    EXPECT_EQ(got.planeB, plain.planeB);
  }
}

// Strides that are not multiples of 8 samples place every row where it
// belongs: each macroblock decodes to the same samples as in a layout whose
// rows are padded.
TEST(TileDecodePartitioned, RowsLandAtStridesThatAreNotMultiplesOfEight) {
  struct Case {
    int mode;
    uint16_t across, down;
    int scale;
  };
  const Case cases[] = {{2, 53, 3, 0}, {1, 45, 3, 1}, {2, 53, 2, 2}, {1, 45, 2, 2}, {3, 53, 4, 3}};
  for (const Case& c : cases) {
    const FrameSpec spec{c.mode, c.across, c.down, 3, 1, 1, c.mode == 3 ? 1u : 0u, true, 9};
    const std::vector<uint8_t> frame = EncodeFrame(spec);
    TileJobOptions tight, padded;
    tight.scale = padded.scale = c.scale;
    padded.stridePadding = 5;
    const TileJob tightJob(frame, tight), paddedJob(frame, padded);
    const TileJobOutput a = tightJob.Run(TileKernelOf(kSse41TileTables, tightJob, TileTable::Samples, c.scale));
    const TileJobOutput b = paddedJob.Run(TileKernelOf(kSse41TileTables, paddedJob, TileTable::Samples, c.scale));
    for (uint32_t y = 0; y < tightJob.Plane0Height(); ++y) {
      for (uint32_t x = 0; x < tightJob.Plane0Width(); ++x) {
        ASSERT_EQ(a.plane0[y * tightJob.Plane0Stride() + x], b.plane0[y * paddedJob.Plane0Stride() + x])
            << "mode " << c.mode << " scale " << c.scale << " at " << x << "," << y;
      }
    }
    for (uint32_t y = 0; y < tightJob.DiffHeight(); ++y) {
      for (uint32_t x = 0; x < tightJob.DiffWidth(); ++x) {
        ASSERT_EQ(a.planeA[y * tightJob.DiffStride() + x], b.planeA[y * paddedJob.DiffStride() + x]);
        ASSERT_EQ(a.planeB[y * tightJob.DiffStride() + x], b.planeB[y * paddedJob.DiffStride() + x]);
      }
    }
  }
}

TEST(TileDecodePartitioned, FailuresAndEdgeCases) {
  const FrameSpec spec{1, 4, 1, 1, 1, 2, 0, true, 12};
  const std::vector<uint8_t> frame = EncodeFrame(spec);
  TileJobOptions options;
  const TileJob job(frame, options);
  const TileDecode kernel = TileKernelOf(kSse41TileTables, job, TileTable::Samples, 0);
  // No rows: nothing written, the generator advanced once, true.
  {
    TileJobOutput out = job.FreshOutputs(0x5A5A);
    TileContext t = job.ContextOf(0, 0, out);
    t.tileBlocksDown = 0;
    const uint64_t before[2] = {t.noiseState[0], t.noiseState[1]};
    EXPECT_TRUE(kernel(&t, &job.State(), frame.data()));
    EXPECT_NE(t.noiseState[0], before[0]);
    for (uint16_t v : out.plane0) ASSERT_EQ(v, 0x5A5A);
    for (uint8_t v : out.sideInfo) ASSERT_EQ(v, 0xEE);
  }
  // Partition 0 cut short: plane B overruns, false, and the tile is zero
  // from that macroblock on, side information too.
  {
    TileJobOutput out = job.FreshOutputs(0x5A5A);
    TileContext t = job.ContextOf(0, 0, out);
    t.substreamSize[0] = 2;
    EXPECT_FALSE(kernel(&t, &job.State(), frame.data()));
    for (size_t m = 0; m < 4; ++m) EXPECT_EQ(out.sideInfo[m], 0) << m;
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(out.plane0[y * job.Plane0Stride() + x], 0);
    }
  }
  // Coding mode 3 at full scale: table C reads the bits, stores the side
  // information and writes no sample (neutral weights leave the fill);
  // table D writes position 0 of each block and nothing else.
  {
    test::FrameHeaderBuilder builder;
    builder.DeblockWeights({{{0, 16}, {0, 16}, {0, 16}, {0, 16}}}).NoiseLevels(900, 1800);
    const test::MacroblockSize mb = test::MacroblockSizeOf(3);
    // The header check wants a resolution reduction (three partitions), so
    // no code may fall into partition 3: nothing past scan position 29.
    auto mbs = RandomLevels(3, 12, 5, 4);
    for (auto& m : mbs) {
      for (auto* block : {&m.y0, &m.y1, &m.a, &m.b}) std::fill(block->begin() + 30, block->end(), 0);
    }
    const std::vector<uint8_t> frame3 =
        test::EncodePartitionedFrame(builder, 3, uint16_t(3 * mb.width), uint16_t(4 * mb.height), mbs, 1, 1, 1, 1);
    TileJobOptions o;
    const TileJob job3(frame3, o);
    TileJobOutput samples = job3.Run(TileKernelOf(kSse41TileTables, job3, TileTable::Samples, 0), 1234);
    EXPECT_TRUE(samples.results[0]);
    for (uint16_t v : samples.plane0) ASSERT_EQ(v, 1234);
    for (int16_t v : samples.planeA) ASSERT_EQ(v, 1234);
    for (size_t m = 0; m < mbs.size(); ++m) EXPECT_EQ(samples.sideInfo[m], mbs[m].sideInfo & 0xF) << m;
    TileJobOptions r;
    r.table = TileTable::Coefficients;
    const TileJob records3(frame3, r);
    const TileJobOutput rec = records3.Run(TileKernelOf(kSse41TileTables, records3, TileTable::Coefficients, 0));
    for (size_t i = 0; i < rec.plane0.size(); ++i) {
      if (i % 72 != 0) {
        ASSERT_EQ(rec.plane0[i], 0x5A5A) << i;
      }
    }
    EXPECT_NE(rec.plane0[0], 0x5A5A);
  }
  // A bitstream buffer that ends where the frame ends reads zeros past it.
  {
    TileJobOptions exact;
    exact.readableSize = frame.size();
    const TileJob exactJob(frame, exact);
    EXPECT_TRUE(exactJob.Run(kernel) == job.Run(kernel));
  }
}

}  // namespace
}  // namespace kestrix
