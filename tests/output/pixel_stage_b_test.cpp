/*
 * Checks a pixel stage that turns one level and two differences per pixel into three channels,
 * with its options chosen at compile time. StageBlocks holds the parameters, and RunStage and
 * RunStagePair hand the same blocks to the four-lane and eight-lane forms. Worked values and idle
 * options first pin down the scalar build; random inputs then hold the SSE 4.1 and AVX builds to
 * its results.
 */
#include "isa/output/pixel_stage_b.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../isa/isa_test_support.h"
#include "table_b_stage_fixtures.h"

namespace kestrix {
namespace {

using testing::SameFloat;
using testing::Splats;

struct StageBlocks {
  Splats chromaBlend{256.0f, 0.0f, 0.02f, 0.5f, -0.5f, 0.3f, -0.2f};
  Splats satComp{0.0001f, 0.1f, 0.6f, 0.2f, 0.8f, 0.3f};
  Splats whiteBalance{1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  HighlightRecoveryParams hr{};  // a clip ramp at 90 % .. 100 % of 65535
  Splats pivot{256.0f};
  Splats matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  // Unlike the plain matrix this is not the identity, so the idle-options test also shows that it
  // has no effect at strength 0.
  Splats satCompMatrix{0.9f, 0.05f, 0.1f, 0.8f, 0.0f, 0.1f};

  StageBlocks() {
    // The ramp x / 6553.5 - 9 is 0 at 58981.5 and reaches 1 at 65535.
    hr.rampScale = SplatFloat4(1.0f / 6553.5f);
    hr.rampOffset = SplatFloat4(-9.0f);
    hr.referenceChannel = 0;
    hr.rules[0] = {1, 2, SplatFloat4(1.5f), SplatFloat4(0.8f)};
    hr.rules[1] = {2, 1, SplatFloat4(1.2f), SplatFloat4(1.25f)};
  }
};

template <class Lanes, std::uint32_t kOptions>
void RunStage(float* out, const float* in, const StageBlocks& b) {
  // An Rgb4 is read as twelve floats, four lanes for each of three channels, so lane l of channel
  // k is element 4k + l. The callers align their arrays to 16 bytes.
  PixelStageB<Lanes, kOptions>(reinterpret_cast<Rgb4*>(out), reinterpret_cast<const Rgb4*>(in),
                               b.chromaBlend.as<ChromaBlendParams>(), b.satComp.as<SatCompParams>(),
                               b.whiteBalance.as<WhiteBalanceParams>(), &b.hr, b.pivot.as<Float4>(),
                               b.matrix.as<MatrixParams>(), b.satCompMatrix.as<MatrixParams>());
}

// Two groups at once through the eight-lane variant.
template <class Lanes, std::uint32_t kOptions>
void RunStagePair(float* out, const float* in, const StageBlocks& b) {
  PixelStageB8<Lanes, kOptions>(reinterpret_cast<Rgb4*>(out), reinterpret_cast<const Rgb4*>(in),
                                b.chromaBlend.as<ChromaBlendParams>(), b.satComp.as<SatCompParams>(),
                                b.whiteBalance.as<WhiteBalanceParams>(), &b.hr, b.pivot.as<Float4>(),
                                b.matrix.as<MatrixParams>(), b.satCompMatrix.as<MatrixParams>());
}

void Group(float* in, float y, float ca, float cb) {
  for (int l = 0; l < 4; ++l) {
    in[l] = y;
    in[4 + l] = ca;
    in[8 + l] = cb;
  }
}

TEST(PixelStageB, WorkedValues) {
  // The results fit G = y - 2/3 (ca + cb), R = G + 2 cb and B = G + 2 ca, clamped to 0..65535. For
  // 100, 300, 0 that is G = -100, R = -100 and B = 500, so the first two become 0.
  struct Case {
    float y, ca, cb;
    float r, g, b;
  } const cases[] = {
      {65535, 0, 3000, 65535, 63535, 63535},  // red clamps at full scale
      {1234, 0, 0, 1234, 1234, 1234},         // no difference: Y in every channel
      {100, 300, 0, 0, 0, 500},               // negative channels clamp to 0
      {70000, 0, 0, 65535, 65535, 65535},
      {NAN, 0, 0, 65535, 65535, 65535},       // a NaN channel takes full scale
  };
  const StageBlocks blocks;
  for (const Case& c : cases) {
    alignas(16) float in[12], out[12];
    Group(in, c.y, c.ca, c.cb);
    RunStage<scalar::Lanes, 0>(out, in, blocks);
    // Group fills the four lanes alike, so one lane per channel is enough to check.
    EXPECT_EQ(out[0], c.r) << c.y;
    EXPECT_EQ(out[4], c.g) << c.y;
    EXPECT_EQ(out[8], c.b) << c.y;
  }
}

// Options that cannot act give the plain result: zero saturation-compression
// strength, a chroma-blend weight of 0, and highlight recovery well below the
// clip level.
TEST(PixelStageB, IdleOptionsGiveThePlainStage) {
  StageBlocks blocks;
  blocks.satComp.Set(4, 0.0f);
  blocks.chromaBlend.Set(3, 0.0f);  // weight offset 0, and Y far above the ramp
  std::mt19937 rng(103);
  // The largest channel these ranges can give is 30000 + 4000 + 2000 = 36000, well short of the
  // 58981.5 where the clip ramp starts.
  std::uniform_real_distribution<float> level(2000.0f, 30000.0f), difference(-3000.0f, 3000.0f);
  for (int i = 0; i < 500; ++i) {
    alignas(16) float in[12], plain[12], other[12];
    for (int k = 0; k < 4; ++k) {
      in[k] = level(rng);
      in[4 + k] = difference(rng);
      in[8 + k] = difference(rng);
    }
    RunStage<scalar::Lanes, 0>(plain, in, blocks);
    // 49 is 32 + 16 + 1, the three option bits together.
    RunStage<scalar::Lanes, 49>(other, in, blocks);
    for (int k = 0; k < 12; ++k) ASSERT_TRUE(SameFloat(plain[k], other[k])) << i << " " << k;
  }
}

template <std::uint32_t kOptions>
void CompareBuilds(std::mt19937& rng) {
  StageBlocks blocks;
  [[maybe_unused]] const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
  for (int i = 0; i < 4000; ++i) {
    alignas(16) float in[24], a[24], b[24], pairs[4][24];
    for (float& v : in) v = testing::RandomLevel(rng);
    // New parameters are drawn every fourth step, starting with the first. The loop covers six
    // groups of four equal lanes, so the seventh chroma-blend value keeps its initial -0.2.
    if (i % 4 == 0) {
      for (float* block : {blocks.chromaBlend.get(), blocks.satComp.get(), blocks.whiteBalance.get()})
        for (int k = 0; k < 24; k += 4) {
          const float v = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng);
          for (int l = 0; l < 4; ++l) block[k + l] = v;
        }
    }
    for (int group = 0; group < 2; ++group) {
      RunStage<scalar::Lanes, kOptions>(a + 12 * group, in + 12 * group, blocks);
      RunStage<sse41::Lanes, kOptions>(b + 12 * group, in + 12 * group, blocks);
    }
    // The eight-lane variant gives the bits of two four-lane calls.
    RunStagePair<scalar::Lanes, kOptions>(pairs[0], in, blocks);
    RunStagePair<sse41::Lanes, kOptions>(pairs[1], in, blocks);
    int pairBuilds = 2;
#if KX_AVX_BUILDS
    // The count must match the rows filled, since the row of an unavailable build stays
    // uninitialised. Counting four under AVX2 relies on such a processor having AVX too.
    pairBuilds = cpu.avx2 ? 4 : cpu.avx ? 3 : 2;
    if (cpu.avx) RunStagePair<avx::Lanes, kOptions>(pairs[2], in, blocks);
    if (cpu.avx2) RunStagePair<avx2::Lanes, kOptions>(pairs[3], in, blocks);
#endif
    static const char* const kPairNames[4] = {"scalar pair", "sse41 pair", "avx pair", "avx2 pair"};
    for (int k = 0; k < 24; ++k) {
      ASSERT_TRUE(SameFloat(a[k], b[k])) << kOptions << " " << i << " " << k;
      for (int build = 0; build < pairBuilds; ++build)
        ASSERT_TRUE(SameFloat(a[k], pairs[build][k])) << kPairNames[build] << " " << kOptions << " " << i << " " << k;
    }
  }
}

TEST(PixelStageB, ScalarMatchesSse41InEveryVariant) {
  KX_SKIP_WITHOUT_SSE41();
  std::mt19937 rng(1031);
  // The eight calls cover every combination of the bits 1, 16 and 32. They share one generator, so
  // each variant gets different inputs.
  CompareBuilds<0>(rng);
  CompareBuilds<1>(rng);
  CompareBuilds<16>(rng);
  CompareBuilds<17>(rng);
  CompareBuilds<32>(rng);
  CompareBuilds<33>(rng);
  CompareBuilds<48>(rng);
  CompareBuilds<49>(rng);
}

}  // namespace
}  // namespace kestrix
