// The plane kernels of the services' second interface and the block-edge
// column pass: a plain model and the edge cases for each, every vector build
// (SSE 4.1, AVX, AVX2) against the scalar reference on random data, each
// through a services object of the one template.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "isa/plane_kernels.h"
#include "isa_test_support.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

// Pairs a name for failure messages with the services object of one instruction set. The pointer
// is borrowed, so the object must outlive each use of the entry.
struct Build {
  std::string name;
  SimdServices* services;
  SimdPlaneKernels& kernels() const { return *services->GetKernelInterface(); }
};
// The scalar reference first, then every vector build the processor has.
std::vector<Build> Builds() {
  // The order carries meaning: the plane kernel tests below keep the output of the first entry and
  // hold the later ones to it. On a processor with no vector build the list has one entry, and
  // those tests compare the scalar output with itself.
  std::vector<Build> builds{{"scalar", &test::ScalarServices()}};
  for (const test::VectorBuild& b : test::kVectorBuilds)
    if (b.available()) builds.push_back({b.name, &test::ServicesOf(b)});
  return builds;
}

// ---------------------------------------------------------------- column pass
void ColumnPassModel(std::vector<uint16_t>& p, uint32_t firstRow, uint32_t endRow, uint32_t firstColumn,
                     uint32_t endColumn, uint32_t stride, const std::vector<uint8_t>& codes, const uint8_t* w) {
  // Each r is an edge between rows r - 1 and r. The filter reads rows r - 2 to r + 1 and rewrites
  // the middle two, so firstRow must be at least 2 and row r + 1 must exist in the plane.
  for (uint32_t r = firstRow; r < endRow; r += 8) {
    for (uint32_t x = firstColumn; x < endColumn; x += 16) {
      // One code covers 16 columns by 8 rows. With stride 96 there are 6 codes a row, so x = 32, r
      // = 16 reads code 2 + 6 * 2 = 14.
      const uint8_t code = codes[(x >> 4) + (stride >> 4) * (r >> 3)];
      for (uint32_t j = 0; j < 16; ++j) {
        // The left eight columns take bits 6-7 and the right eight bits 2-3. Code 0x48 gives k = 1
        // on the left, weights w[2] and w[3], and k = 2 on the right, weights w[4] and w[5].
        const unsigned k = j < 8 ? (code >> 6) & 3 : (code >> 2) & 3;
        const unsigned n = w[2 * k], c = w[2 * k + 1];
        auto at = [&](uint32_t row) -> uint16_t& { return p[size_t(row) * stride + x + j]; };
        // All four samples are copied before either write, since at() returns references and the
        // new row r still needs the old row r - 1.
        const uint16_t a = at(r - 2), b = at(r - 1), e = at(r), f = at(r + 1);
        // The sums are cut to 16 bits before any shift, and the kernels must wrap the same way.
        // With both weights 16 and samples of 4095, 196560 becomes 65488, which shifts to 4093 and
        // not to 12285.
        const uint16_t sb = uint16_t(n * (a + e) + c * b), se = uint16_t(n * (b + f) + c * e);
        // In each half only the middle four columns are divided by 16; the two on either side keep
        // the weighted sum at its larger scale.
        const bool scaled = (j % 8) >= 2 && (j % 8) <= 5;
        at(r - 1) = scaled ? sb >> 4 : sb;
        at(r) = scaled ? se >> 4 : se;
      }
    }
  }
}

// A plane of 96 by 40 samples with 6 * 5 = 30 codes. Samples stay below 4096 and weights run from
// 0 to 16, enough for the 16-bit sums to wrap. The seed fixes everything, so the order of the
// draws is part of the data.
struct ColumnFixture {
  uint32_t stride = 96, rows = 40;
  std::vector<uint16_t> plane;
  std::vector<uint8_t> codes;
  uint8_t weights[8];
  explicit ColumnFixture(uint32_t seed) {
    std::mt19937 random(seed);
    plane.resize(size_t(stride) * rows);
    for (auto& v : plane) v = uint16_t(random() % 4096);
    codes.resize((stride / 16) * (rows / 8));
    for (auto& v : codes) v = uint8_t(random());
    for (auto& v : weights) v = uint8_t(random() % 17);
  }
};

TEST(ColumnPass, MatchesTheModelInEveryBuild) {
  struct Range {
    uint32_t firstRow, endRow, firstColumn, endColumn;
  };
  // In order: three edges over the full width; one edge whose second column group starts at 32 and
  // is filtered whole, past the end at 40; no rows; no columns; and edges 24 and 32 with an end
  // row that is no multiple of 8.
  const Range ranges[] = {{8, 32, 0, 96}, {16, 17, 16, 40}, {8, 8, 0, 96}, {8, 32, 48, 48}, {24, 39, 32, 80}};
  for (const Range& r : ranges) {
    for (uint32_t seed : {1u, 2u}) {
      ColumnFixture f(seed);
      std::vector<uint16_t> expected = f.plane;
      ColumnPassModel(expected, r.firstRow, r.endRow, r.firstColumn, r.endColumn, f.stride, f.codes, f.weights);
      for (const Build& build : Builds()) {
        // The pass works in place, so each build needs its own copy of the unfiltered plane.
        std::vector<uint16_t> plane = f.plane;
        build.services->GetColumnDeblockKernel()(plane.data(), r.firstRow, r.endRow, r.firstColumn, r.endColumn,
                                                 f.stride, f.codes.data(), f.weights);
        EXPECT_EQ(plane, expected) << build.name << " " << r.firstRow << " " << r.endRow << " " << r.firstColumn
                                   << " " << r.endColumn;
      }
    }
  }
}

TEST(ColumnPass, EdgeCases) {
  ColumnFixture f(3);
  // Empty ranges change nothing.
  std::vector<uint16_t> p = f.plane;
  PlaneKernels<scalar::Lanes>::ColumnPass(p.data(), 8, 32, 64, 64, f.stride, f.codes.data(), f.weights);
  // Here the start row lies past the end row. The bounds are unsigned, so a row count taken by
  // plain subtraction would wrap to a huge number.
  PlaneKernels<scalar::Lanes>::ColumnPass(p.data(), 32, 8, 0, 96, f.stride, f.codes.data(), f.weights);
  EXPECT_EQ(p, f.plane);
  // Code 0 with entry 0 = (0, 16): the middle columns keep their values, the
  // sides become sixteen times theirs.
  std::fill(f.codes.begin(), f.codes.end(), 0);
  // With n = 0 and c = 16 both sums reduce to 16 times the sample itself, at most 16 * 4095 =
  // 65520, so nothing wraps in this case.
  f.weights[0] = 0;
  f.weights[1] = 16;
  p = f.plane;
  PlaneKernels<scalar::Lanes>::ColumnPass(p.data(), 8, 9, 0, 16, f.stride, f.codes.data(), f.weights);
  for (uint32_t row : {7u, 8u}) {
    for (uint32_t j = 0; j < 16; ++j) {
      const uint16_t before = f.plane[row * f.stride + j];
      const bool middle = j % 8 >= 2 && j % 8 <= 5;
      EXPECT_EQ(p[row * f.stride + j], middle ? before : uint16_t(before * 16)) << row << " " << j;
    }
  }
  // Bits 4-5 and 0-1 of a code are not read.
  ColumnFixture g(4);
  std::vector<uint8_t> other = g.codes;
  // 0x33 flips exactly those four bits: 0x48 becomes 0x7B, which still selects entries 1 and 2.
  for (auto& v : other) v ^= 0x33;
  std::vector<uint16_t> one = g.plane, two = g.plane;
  PlaneKernels<scalar::Lanes>::ColumnPass(one.data(), 8, 32, 0, 96, g.stride, g.codes.data(), g.weights);
  PlaneKernels<scalar::Lanes>::ColumnPass(two.data(), 8, 32, 0, 96, g.stride, other.data(), g.weights);
  EXPECT_EQ(one, two);
}

// ---------------------------------------------------------------- plane kernels
std::unique_ptr<FrameProcessingConstants> Constants(uint32_t seed) {
  auto k = std::make_unique<FrameProcessingConstants>();
  std::mt19937 random(seed);
  // Draws from lo up to hi in steps of a hundred-thousandth of the range. Each call advances the
  // generator, so adding or moving one changes all constants drawn after it.
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(random() % 100000) / 100000.0f; };
  k->blackModelLinear[0] = uniform(0.5f, 8.0f);
  k->blackModelLinear[1] = uniform(-100.0f, 100.0f);
  k->blackModelQuadratic[0] = uniform(0.0f, 0.01f);
  k->blackModelQuadratic[1] = uniform(0.5f, 8.0f);
  k->blackModelQuadratic[2] = uniform(-50.0f, 50.0f);
  k->blackModelReference = uniform(0.0f, 3000.0f);
  k->curveIndexScale = uniform(0.1f, 2.0f);
  for (int c = 0; c < 3; ++c) {
    k->whiteBalanceGains[c] = uniform(0.5f, 20.0f);
    k->whiteBalanceOffsets[c] = uniform(-500.0f, 500.0f);
  }
  for (float& m : k->matrix) m = uniform(-1.5f, 1.5f);
  for (uint32_t i = 0; i < kOutputTableEntries; ++i) k->outputTable.f32[i] = std::sqrt(float(i)) * 0.01f;
  k->stageCode = 4.0f;
  return k;
}

TEST(PlaneKernels, ConvertToCurvedRgbBuildsAgreeAndConvertWholeGroups) {
  std::mt19937 random(5);
  const uint32_t rect[4] = {0, 0, 13, 7};  // 91 samples: 11 groups
  std::vector<uint16_t> l(96);
  std::vector<int16_t> a(96), b(96);
  for (auto& v : l) v = uint16_t(random() % 4096);
  // The cast to int comes before the subtraction because the generator's result is unsigned and
  // would wrap below zero.
  for (auto& v : a) v = int16_t(int(random() % 4096) - 2048);
  for (auto& v : b) v = int16_t(int(random() % 4096) - 2048);
  auto k = Constants(6);
  const std::vector<Build> builds = Builds();
  std::vector<std::vector<float>> first;
  for (const Build& build : builds) {
    std::vector<std::vector<float>> o(3, std::vector<float>(96, -7.0f));
    EXPECT_EQ(build.kernels().ConvertToCurvedRgb(k.get(), rect, l.data(), a.data(), b.data(), o[0].data(),
                                                 o[1].data(), o[2].data()),
              0u);
    for (auto& out : o) {
      for (int i = 88; i < 96; ++i) EXPECT_EQ(out[i], -7.0f) << "past the last whole group";
    }
    // The scalar output becomes the reference. The comparison has no tolerance, so a vector build
    // that rounds a single sample differently fails.
    if (first.empty()) first = o;
    EXPECT_EQ(o, first) << build.name;
  }
}

TEST(PlaneKernels, ConvertToCurvedRgbValues) {
  auto k = Constants(7);
  k->blackModelLinear[0] = 1.0f;  // the identity below the knee
  k->blackModelLinear[1] = 0.0f;
  // A reference this large keeps all samples on the linear branch, so the outputs show the clamped
  // colour conversion directly.
  k->blackModelReference = 1e9f;
  const uint32_t rect[4] = {0, 0, 4, 3};  // 12 samples: the first 8 only
  std::vector<uint16_t> l(16, 4095);
  std::vector<int16_t> a(16, -2), b(16, 0);
  // Sample 1 differs from its neighbours, so a mix-up of positions within the group of eight would
  // show.
  l[1] = 100;
  a[1] = 300;
  b[1] = -400;
  std::vector<float> o0(16, -1), o1(16, -1), o2(16, -1);
  PlaneKernels<scalar::Lanes>::ConvertToCurvedRgb(k.get(), rect, l.data(), a.data(), b.data(), o0.data(), o1.data(),
                                                  o2.data());
  EXPECT_EQ(o0[0], 4095.0f);  // 4096 before the clamp
  EXPECT_EQ(o1[0], 4095.0f);
  // 4095 - 2 - 1: this plane stays under the clamp and shows the plain sum.
  EXPECT_EQ(o2[0], 4092.0f);
  EXPECT_EQ(o0[1], 0.0f);     // 100 - 150 - 400 - 200 clamps to 0
  EXPECT_EQ(o1[1], 150.0f);   // 100 - 150 + 200
  EXPECT_EQ(o2[1], 750.0f);   // 150 + 100 + 300 + 200
  // Sample 8 opens the second group, which 12 samples do not fill, so it keeps its initial value.
  EXPECT_EQ(o0[8], -1.0f);
  // Above the knee the quadratic, capped at 65535.
  k->blackModelReference = 0.0f;
  // Coefficients 1, 0, 0 leave the plain square: 4095 squared is far above the cap, while 150
  // squared gives 22500.
  k->blackModelQuadratic[0] = 1.0f;
  k->blackModelQuadratic[1] = 0.0f;
  k->blackModelQuadratic[2] = 0.0f;
  PlaneKernels<scalar::Lanes>::ConvertToCurvedRgb(k.get(), rect, l.data(), a.data(), b.data(), o0.data(), o1.data(),
                                                  o2.data());
  EXPECT_EQ(o0[0], 65535.0f);
  EXPECT_EQ(o1[1], 22500.0f);
}

TEST(PlaneKernels, ApplyBalanceMatrixAndTable) {
  auto k = Constants(8);
  // Unlike the conversion above, which drops an incomplete last group, this kernel rounds each row
  // up, here from 10 to 16. Inputs and outputs therefore need 3 * 16 = 48 values.
  const uint32_t rect[4] = {0, 0, 10, 3};  // 16 values a row
  std::mt19937 random(9);
  std::vector<float> in[3];
  for (auto& v : in) {
    v.resize(48);
    for (auto& x : v) x = float(random() % 5000);
  }
  std::vector<std::vector<float>> first;
  for (const Build& build : Builds()) {
    // The table holds square roots and no negative entry, so -3 cannot be a result and marks
    // values that were not written.
    std::vector<std::vector<float>> o(3, std::vector<float>(56, -3.0f));
    build.kernels().ApplyBalanceMatrixAndTable(k.get(), rect, in[0].data(), in[1].data(), in[2].data(), o[0].data(),
                                               o[1].data(), o[2].data());
    for (auto& out : o) {
      for (int i = 0; i < 48; ++i) EXPECT_NE(out[i], -3.0f) << i;
      for (int i = 48; i < 56; ++i) EXPECT_EQ(out[i], -3.0f);
    }
    if (first.empty()) first = o;
    EXPECT_EQ(o, first) << build.name;
  }
  // A position of 40000 is held at 32766 and interpolates entries 32766 and
  // 32767 with fraction 0; a negative one reads entry 0.
  auto one = Constants(10);
  for (int c = 0; c < 3; ++c) {
    one->whiteBalanceGains[c] = 1.0f;
    one->whiteBalanceOffsets[c] = 0.0f;
  }
  const float identity[6] = {1, 0, 0, 1, 0, 0};  // o0 = w0, o1 = w1, o2 = w2
  std::copy(std::begin(identity), std::end(identity), one->matrix);
  one->curveIndexScale = 1.0f;
  // The neighbouring entries differ so that a wrong fraction shows: one half between 5 and 9 would
  // give 7.
  one->outputTable.f32[32766] = 5.0f;
  one->outputTable.f32[32767] = 9.0f;
  one->outputTable.f32[0] = -2.0f;
  one->outputTable.f32[1] = -1.0f;
  // Even a single value is processed as a group of eight, hence the buffers of eight below.
  const uint32_t single[4] = {0, 0, 1, 1};
  std::vector<float> x0(8, 40000.0f), x1(8, -5.0f), x2(8, 0.0f), r0(8), r1(8), r2(8);
  PlaneKernels<scalar::Lanes>::ApplyBalanceMatrixAndTable(one.get(), single, x0.data(), x1.data(), x2.data(),
                                                          r0.data(), r1.data(), r2.data());
  EXPECT_EQ(r0[0], 5.0f);
  EXPECT_EQ(r1[0], -2.0f);
  EXPECT_EQ(r2[0], -2.0f);
}

TEST(PlaneKernels, InterpolateChromaBuildsAgreeAndCopyPlane0) {
  std::mt19937 random(11);
  const uint32_t stride = 64, height = 12;
  std::vector<uint16_t> plane0(stride * height);
  // Both chroma planes have half the width and half the height: 32 by 6 values.
  std::vector<int16_t> a(stride / 2 * height / 2), b(a.size());
  for (auto& v : plane0) v = uint16_t(random() % 4096);
  for (auto& v : a) v = int16_t(int(random() % 2048) - 1024);
  for (auto& v : b) v = int16_t(int(random() % 2048) - 1024);
  auto k = Constants(12);
  // Starts at column 16, row 2. The 32 samples a row end at column 47 and the rows at 7, so the
  // area read from plane 0 lies inside the 64 by 12 source.
  const uint32_t rect[4] = {16, 2, 20, 6};  // two steps a row: 32 samples
  for (uint32_t pattern : {0u, 1u, 2u, 3u}) {
    std::vector<int16_t> firstA, firstB;
    for (const Build& build : Builds()) {
      std::vector<uint16_t> o0(6 * 32, 0);
      std::vector<int16_t> oa(6 * 32, 0), ob(6 * 32, 0);
      build.kernels().InterpolateChroma(k.get(), rect, pattern, stride, plane0.data(), a.data(), b.data(), o0.data(),
                                        oa.data(), ob.data());
      for (uint32_t row = 0; row < 6; ++row) {
        for (uint32_t i = 0; i < 32; ++i) {
          // The output is packed at 32 samples a row whatever the source stride: its first sample
          // comes from 2 * 64 + 16 = 144.
          ASSERT_EQ(o0[row * 32 + i], plane0[(2 + row) * stride + 16 + i]) << build.name;
        }
      }
      // The reference is taken afresh for each pattern, as the patterns need not give equal
      // results.
      if (firstA.empty()) {
        firstA = oa;
        firstB = ob;
      }
      EXPECT_EQ(oa, firstA) << build.name << " " << pattern;
      EXPECT_EQ(ob, firstB) << build.name << " " << pattern;
    }
    // The outputs start at zero, so builds that wrote no chroma at all would agree with each
    // other; this check rules that out for the first chroma plane.
    EXPECT_TRUE(std::any_of(firstA.begin(), firstA.end(), [](int16_t v) { return v != 0; }));
  }
}

}  // namespace
}  // namespace kestrix
