// Worked values of the table-B output path, pixel placement, and the store
// conversions, through the services and through whole bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/output/colour_stages.h"
#include "isa/output/pixel_writers.h"
#include "output_stage_b_frame.h"

namespace kestrix {
namespace {

using namespace testing;
using L = scalar::Lanes;

Rgb4 Grey(float r, float g, float b) { return {{SplatFloat4(r), SplatFloat4(g), SplatFloat4(b)}}; }

// The bit-1 step: saturation about the mean, then 16/256 -> 0, 235/256 -> 1.
TEST(OutputStageBValues, ToneCurveSaturationStep) {
  struct Case {
    float s;
    float in[3];
    float out[3];
  } const cases[] = {
      {1.0f, {0.0625f, 0.0625f, 0.0625f}, {0.0f, 0.0f, 0.0f}},
      {1.0f, {0.91796875f, 0.91796875f, 0.91796875f}, {0.99999994f, 0.99999994f, 0.99999994f}},
      {1.0f, {1.0f, 1.0f, 1.0f}, {1.0958904f, 1.0958904f, 1.0958904f}},
      {1.0f, {0.0f, 0.0f, 0.0f}, {-0.073059358f, -0.073059358f, -0.073059358f}},
      {0.0f, {0.5f, 0.25f, 0.25f}, {0.31659055f, 0.31659058f, 0.31659058f}},
      {2.0f, {0.5f, 0.25f, 0.25f}, {0.70624048f, 0.12176559f, 0.12176559f}},
      {0.3f, {0.0627451f, 0.0627451f, 0.0627451f}, {0.00028651f, 0.00028651f, 0.00028651f}},
  };
  for (const Case& c : cases) {
    Rgb4 v = Grey(c.in[0], c.in[1], c.in[2]);
    const Float4 k = SplatFloat4((1.0f - c.s) * 0.33333334f);
    SaturationStep<L>::Apply(&v, &v, &k);
    // The expected values are given to eight significant digits (the black
    // offset to five): half a unit of the last digit.
    for (int k = 0; k < 3; ++k) {
      const double tolerance = c.in[0] == 0.0627451f ? 5e-9 : 5e-8 * std::max(0.1, std::fabs(double{c.out[k]}));
      EXPECT_NEAR(v.c[k].v[0], c.out[k], tolerance) << "s " << c.s << " channel " << k;
    }
  }
  // The grey cases exactly: the step adds nothing to a grey pixel.
  Rgb4 grey = Grey(0.0625f, 0.0625f, 0.0625f), white = Grey(0.91796875f, 0.91796875f, 0.91796875f);
  const Float4 k1 = SplatFloat4(0.2f), k2 = SplatFloat4(-0.1f);
  SaturationStep<L>::Apply(&grey, &grey, &k1);
  SaturationStep<L>::Apply(&white, &white, &k2);
  EXPECT_EQ(grey.c[0].v[0], 0.0f);
  EXPECT_EQ(white.c[0].v[0], 0.99999994f);
}

// The step and the 16-bit store together: first-lookup results (0.25, 0.5,
// 0.75) at saturations 1, 0.5 and 2.
TEST(OutputStageBValues, ToneCurveSaturationStoredAt16Bits) {
  struct Case {
    float s;
    std::uint16_t code[3];
  } const cases[] = {{1.0f, {14364, 33516, 52667}}, {0.5f, {23940, 33516, 43092}}, {2.0f, {0, 33516, 65535}}};
  for (const Case& c : cases) {
    Rgb4 v = Grey(0.25f, 0.5f, 0.75f);
    const Float4 k = SplatFloat4((1.0f - c.s) * 0.33333334f);
    SaturationStep<L>::Apply(&v, &v, &k);
    std::uint16_t words[24];
    WriteNormalized8<L, kColumnRGBU16>(reinterpret_cast<std::uint8_t*>(words), 0, &v, &v);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(words[ch], c.code[ch]) << "s " << c.s << " channel " << ch;
  }
}

// Conversions of the normalised stores, in every integer format.
TEST(OutputStageBValues, NormalisedStores) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x;
    int code8, code16;
  } const cases[] = {
      {0.0f, 0, 0},         {1.0f, 255, 65535},           {0.5f, 128, 32768},  {0.49607843f, 126, 32510},
      {0.9999923706054688f, 255, 65534},                   {-0.2f, 0, 0},       {nan, 0, 0},
      {1.5f, 255, 65535},   {1e30f, 255, 65535},          {inf, 255, 65535},   {-inf, 0, 0},
  };
  for (const Case& c : cases) {
    const Rgb4 first = Grey(c.x, c.x, c.x);
    std::uint8_t bytes8[32];
    std::uint16_t words[32];
    WriteNormalized8<L, kColumnRGBAU8>(bytes8, 0, &first, &first);
    WriteNormalized8<L, kColumnRGBAU16>(reinterpret_cast<std::uint8_t*>(words), 0, &first, &first);
    EXPECT_EQ(bytes8[0], c.code8) << c.x;
    EXPECT_EQ(bytes8[3], 255);
    EXPECT_EQ(words[0], c.code16) << c.x;
    EXPECT_EQ(words[3], 65535);
  }
}

// An identity lattice returns its input, limited to 0 .. 0.9999; a one-point
// lattice gives its only entry; huge lattice values store full scale.
TEST(OutputStageBValues, LatticeSampling) {
  constexpr std::uint32_t n = 33;
  std::vector<float> lattice(3 * n * n * n);
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t b = 0; b < n; ++b) {
        float* p = &lattice[3 * ((r * n + g) * n + b)];
        p[0] = static_cast<float>(r) / 32.0f;
        p[1] = static_cast<float>(g) / 32.0f;
        p[2] = static_cast<float>(b) / 32.0f;
      }
  struct Case {
    float in[3];
    float out[3];
    std::uint16_t code16[3];
    std::uint8_t code8[3];
  } const cases[] = {
      {{1.0f, 0.0f, 0.5f}, {0.99989998f, 0.0f, 0.5f}, {65528, 0, 32768}, {255, 0, 128}},
      {{0.25f, 0.75f, 1.5f}, {0.25f, 0.75f, 0.9999f}, {16384, 49151, 65528}, {64, 191, 255}},
  };
  for (const Case& c : cases) {
    const Rgb4 in = Grey(c.in[0], c.in[1], c.in[2]);
    Rgb4 out;
    const Float4 scale = SplatFloat4(32.0f);
    Lut3D<L>::SampleTetrahedral(&out, &in, lattice.data(), n, &scale);
    std::uint16_t words[24];
    std::uint8_t bytes[32];
    WriteNormalized8<L, kColumnRGBU16>(reinterpret_cast<std::uint8_t*>(words), 0, &out, &out);
    WriteNormalized8<L, kColumnRGBAU8>(bytes, 0, &out, &out);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(out.c[k].v[0], c.out[k]);
      EXPECT_EQ(words[k], c.code16[k]);
      EXPECT_EQ(bytes[k], c.code8[k]);
    }
  }
  // One point: its entry everywhere, from a buffer of exactly 12 bytes.
  std::unique_ptr<float[]> single(new float[3]{0.1f, 0.2f, 0.3f});
  const Rgb4 in = {{{{0.0f, 0.5f, 1.0f, NAN}}, {{1.0f, 0.0f, 7.0f, -3.0f}}, {{0.3f, 0.9f, 0.0f, 1.0f}}}};
  Rgb4 out;
  const Float4 zeroScale = SplatFloat4(0.0f);
  Lut3D<L>::SampleTetrahedral(&out, &in, single.get(), 1, &zeroScale);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out.c[k].v[j], single[k]);
  // Lattices of 1e30 store full scale; lattices of +inf sample NaN (the
  // vertices of weight 0 add 0 x inf), which the integer stores make 0.
  struct Huge {
    float entry;
    int code16, code8;
  } const huge[] = {{1e30f, 65535, 255}, {std::numeric_limits<float>::infinity(), 0, 0}};
  for (const Huge& h : huge) {
    std::vector<float> big(3 * 8, h.entry);
    const Rgb4 grey = Grey(0.4f, 0.4f, 0.4f);
    const Float4 one = SplatFloat4(1.0f);
    Lut3D<L>::SampleTetrahedral(&out, &grey, big.data(), 2, &one);
    std::uint16_t words[24];
    std::uint8_t bytes[32];
    WriteNormalized8<L, kColumnRGBU16>(reinterpret_cast<std::uint8_t*>(words), 0, &out, &out);
    WriteNormalized8<L, kColumnBGRAU8>(bytes, 0, &out, &out);
    EXPECT_EQ(words[0], h.code16) << h.entry;
    EXPECT_EQ(bytes[0], h.code8) << h.entry;
  }
}

// Direct lookups: index rule of the integer writers (doubled scale,
// truncation, top entry for huge values) and the float interpolation.
TEST(OutputStageBValues, DirectLookups) {
  std::vector<std::uint16_t> u16(kOutputTableEntries);
  std::vector<float> f32(kOutputTableEntries);
  for (std::uint32_t i = 0; i < kOutputTableEntries; ++i) {
    u16[i] = static_cast<std::uint16_t>(i);
    f32[i] = static_cast<float>(i);
  }
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, scale;
    int entry;
    float interpolated;
  } const cases[] = {
      {1.0f, 0.5f, 0, 0.5f},          {2.0f, 0.5f, 1, 1.0f},          {3.9f, 0.5f, 1, 1.95f},
      {65533.9f, 0.5f, 32766, 32766.0f}, {65534.0f, 0.5f, 32767, 32766.0f}, {2147483648.0f, 0.5f, 32767, 32766.0f},
      {inf, 0.5f, 32767, 32766.0f},   {-5.0f, 0.5f, 0, 0.0f},         {NAN, 0.5f, 0, 0.0f},
      {524271.0f, 0.0625f, 32766, 32766.0f}, {524272.0f, 0.0625f, 32767, 32766.0f}, {160.0f, 0.0625f, 10, 10.0f},
  };
  for (const Case& c : cases) {
    const Rgb4 first = Grey(c.x, c.x, c.x);
    const Float4 scale = SplatFloat4(c.scale);
    std::uint16_t words[24];
    float floats[24];
    WritePixels8<L, kColumnRGBU16>(reinterpret_cast<std::uint8_t*>(words), 0, &scale, u16.data(), &first, &first);
    WritePixels8<L, kColumnRGBF32>(reinterpret_cast<std::uint8_t*>(floats), 0, &scale, f32.data(), &first, &first);
    EXPECT_EQ(words[0], c.entry) << c.x;
    EXPECT_FLOAT_EQ(floats[0], c.interpolated) << c.x;
  }
}

// Whole bodies on planes whose pixels tell their position apart: pixel j of
// each row comes from plane-0 column j (full resolution) or j + 1 (scaled,
// one row down), and every format stores the same values in its own layout.
TEST(OutputStageBValues, PixelPlacementFullAndScaled) {
  for (std::uint32_t key : {0u, 64u}) {
    ProbeFrame frame;
    OutputBlock out(kColumnRGBF32);
    frame.Run(key, out);
    for (int r = 0; r < 2; ++r)
      for (int j = 0; j < 8; ++j) {
        // Scaled: plane-0 (x + rectX + 1 + j, y + rectY + 1 + r); full: (10 + j, 4 + r).
        const int column = key ? 6 + 4 + 1 + j : 10 + j;
        const int row = key ? 3 + 2 + 1 + r : 4 + r;
        const float y = 0.5f * static_cast<float>(1000 + 40 * row + 2 * column);
        float pixel[3];
        std::memcpy(pixel, out.Row(r) + 12 * j, 12);
        for (float v : pixel) EXPECT_EQ(v, 0.5f * y) << "key " << key << " row " << r << " pixel " << j;
      }
  }
}

// Reconstruction of a flat block whose plane-0 values lie below the black
// level: every guide weight sits at the floor, so each interpolated colour
// difference is exactly its sites' value; with T[i] = i the float formats
// store half the channel values.
TEST(OutputStageBValues, FlatBlockAtTheFloor) {
  for (std::uint32_t key : {0u, 64u}) {
    ProbeFrame frame;
    frame.harness.record().inputBlackLevel = 4000.0f;
    for (auto& v : frame.planes.p0) v = 100;
    for (auto& v : frame.planes.a) v = 300;
    for (auto& v : frame.planes.b) v = -200;
    for (int c = 0; c < 3; ++c) frame.harness.record().whiteBalanceOffsets[c] = 0.0f;
    OutputBlock out(kColumnRGBF32);
    frame.Run(key, out);
    // Y = 0.5 x 100; Ca = 300, Cb = -200; R and G clamp to 0.
    const float y = 50.0f, ca = 300.0f, cb = -200.0f;
    const float blue = (y + 1.3333334f * ca) + -0.6666667f * cb;
    for (int r = 0; r < 2; ++r)
      for (int j = 0; j < 8; ++j) {
        float pixel[3];
        std::memcpy(pixel, out.Row(r) + 12 * j, 12);
        EXPECT_EQ(pixel[0], 0.0f) << key;
        EXPECT_EQ(pixel[1], 0.0f) << key;
        EXPECT_EQ(pixel[2], 0.5f * blue) << key << " row " << r << " pixel " << j;
      }
  }
}

// Each format stores the block's values in its own layout: RGBF32 is the
// reference for the float formats, RGBU16 for the 16-bit ones, RGBAU8 for BGRAU8.
TEST(OutputStageBValues, FormatLayouts) {
  for (std::uint32_t key : {0u, 8u, 66u}) {
    Planes planes;
    std::mt19937 rng(key + 5);
    planes.Fill(rng, false);
    std::vector<float> lattice;
    auto run = [&](int column) {
      BodyHarness h;
      FillPlausibleRecord(h.record(), key, column, rng = std::mt19937(key + 6));
      planes.Attach(h);
      if (key & 8) {
        std::mt19937 lr(3);
        lattice.assign(3 * 5 * 5 * 5, 0.0f);
        for (float& v : lattice) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(lr);
        h.lut3d = lattice.data();
        h.lut3dSize = 5;
      }
      OutputBlock out(column);
      h.planeSize = out.PlaneSize();
      const OutputStageBContext* ctx = h.Build();
      std::mt19937 prng(9);
      const Positions at = Positions::Random(prng, (key & 64) != 0);
      OutputStageBFor<scalar::Lanes>(key, column)(ctx, out.Row(0), out.Row(1), at.blockPos, at.posFull, at.posDiff);
      return out;
    };
    auto element = [](OutputBlock& b, int row, std::size_t offset, std::size_t size) {
      std::uint32_t v = 0;
      std::memcpy(&v, b.Row(row) + offset * size, size);
      return v;
    };
    OutputBlock rgbf = run(kColumnRGBF32), bgraf = run(kColumnBGRAF32), planarf = run(kColumnRGBF32Planar);
    OutputBlock rgb16 = run(kColumnRGBU16), rgba16 = run(kColumnRGBAU16), bgra16 = run(kColumnBGRAU16),
                planar16 = run(kColumnRGBU16Planar);
    for (int r = 0; r < 2; ++r)
      for (std::size_t p = 0; p < 8; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
          const std::uint32_t f = element(rgbf, r, 3 * p + c, 4);
          EXPECT_EQ(element(bgraf, r, 4 * p + 2 - c, 4), f);
          EXPECT_EQ(element(planarf, r, 16 * c + p, 4), f);
          const std::uint32_t w = element(rgb16, r, 3 * p + c, 2);
          EXPECT_EQ(element(rgba16, r, 4 * p + c, 2), w);
          EXPECT_EQ(element(bgra16, r, 4 * p + 2 - c, 2), w);
          EXPECT_EQ(element(planar16, r, 16 * c + p, 2), w);
        }
        EXPECT_EQ(element(bgraf, r, 4 * p + 3, 4), 0x3F800000u);  // alpha 1.0
        EXPECT_EQ(element(rgba16, r, 4 * p + 3, 2), 65535u);
        EXPECT_EQ(element(bgra16, r, 4 * p + 3, 2), 65535u);
      }
    OutputBlock rgba8 = run(kColumnRGBAU8), bgra8 = run(kColumnBGRAU8);
    for (int r = 0; r < 2; ++r)
      for (std::size_t p = 0; p < 8; ++p) {
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(element(bgra8, r, 4 * p + 2 - c, 1), element(rgba8, r, 4 * p + c, 1));
        EXPECT_EQ(element(rgba8, r, 4 * p + 3, 1), 255u);
        EXPECT_EQ(element(bgra8, r, 4 * p + 3, 1), 255u);
      }
  }
}

}  // namespace
}  // namespace kestrix
