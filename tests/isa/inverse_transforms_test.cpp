// The inverse transforms: scalar and SSE 4.1 builds bit for bit, agreement
// with a double-precision orthonormal model, worked values, exact output
// footprints, and the factor tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "isa/inverse_transforms.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"
#include "isa_test_support.h"
#include "tests/support/vector_builds.h"
#include "transform_cases.h"

namespace kestrix {
namespace {

using test::AllTransformCases;
using test::RunTransform;
using test::TransformCase;

// Small values exercise rounding, Typical ones fall off with frequency, FullRange covers the whole
// int16 range, and SparseExtremes sets a few coefficients to the int16 limits to reach the clamps.
enum class Distribution { Small, Typical, FullRange, SparseExtremes };
constexpr Distribution kDistributions[] = {Distribution::Small, Distribution::Typical, Distribution::FullRange,
                                           Distribution::SparseExtremes};

std::vector<std::int16_t> RandomBlock(const TransformCase& c, Distribution d, std::mt19937& random) {
  // The zeros matter for SparseExtremes, which writes to a few positions and leaves the rest as
  // they are.
  std::vector<std::int16_t> block(c.coefficientCount, 0);
  auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  switch (d) {
    case Distribution::Small:
      for (auto& x : block) x = static_cast<std::int16_t>(uniform(-64, 64));
      break;
    case Distribution::Typical:
      for (int u = 0; u < c.horizontalFrequencies; ++u)
        for (int v = 0; v < c.verticalFrequencies; ++v) {
          // The limit halves with each step in u + v: 1024 at 1, 256 at 3, 2 from 10 on. Without
          // the cap at 10, the high frequencies of a 12x12 block, where u + v reaches 22, would
          // shift down to a limit of 0 and stay empty.
          const int limit = (u + v == 0) ? 16000 : 2048 >> std::min(10, u + v);
          block[u * c.verticalFrequencies + v] = static_cast<std::int16_t>(uniform(-limit, limit));
        }
      break;
    case Distribution::FullRange:
      for (auto& x : block) x = static_cast<std::int16_t>(uniform(-32768, 32767));
      break;
    case Distribution::SparseExtremes: {
      // Positions are drawn independently, so a repeat overwrites an earlier value and fewer than
      // count coefficients may end up set.
      const int count = uniform(1, 4);
      for (int i = 0; i < count; ++i)
        block[uniform(0, c.coefficientCount - 1)] = static_cast<std::int16_t>(uniform(0, 1) ? 32767 : -32768);
      break;
    }
  }
  return block;
}

class InverseTransformsDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(InverseTransformsDifferential, ScalarAndTheBuildAgreeBitForBit) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  // The position in kVectorBuilds also selects the entry of c.builds, so both must keep the same
  // order. The subtraction is valid because build has to refer to an element of that array, not to
  // a copy.
  const std::size_t index = static_cast<std::size_t>(&build - test::kVectorBuilds);
  std::mt19937 random(7);
  for (const TransformCase& c : AllTransformCases()) {
    for (Distribution d : kDistributions) {
      for (int trial = 0; trial < 400; ++trial) {
        const auto block = RandomBlock(c, d, random);
        const auto reference = RunTransform(c, c.scalar, block);
        const auto vector = RunTransform(c, c.builds[index], block);
        // Compares the whole canvas rather than just the block's samples, and stops at the first
        // mismatch because later blocks would add little.
        ASSERT_EQ(reference.canvas, vector.canvas) << c.name << ", distribution " << static_cast<int>(d);
      }
    }
  }
}

KX_INSTANTIATE_VECTOR_BUILDS(InverseTransformsDifferential);

TEST(InverseTransforms, FollowTheOrthonormalInverseDctWithinOneUnit) {
  std::mt19937 random(11);
  for (const TransformCase& c : AllTransformCases()) {
    // Collects the largest deviation over all four distributions, so a failing transform is
    // reported once with its worst case and the loop goes on to the next. The scalar build
    // suffices here, as the differential test ties the vector builds to it bit for bit.
    int worst = 0;
    for (Distribution d : kDistributions) {
      for (int trial = 0; trial < 100; ++trial) {
        const auto block = RandomBlock(c, d, random);
        const auto run = RunTransform(c, c.scalar, block);
        ASSERT_FALSE(run.strayWrite) << c.name << " wrote outside its block";
        for (int r = 0; r < c.rows; ++r)
          for (int n = 0; n < c.columns; ++n) {
            const double model = test::ModelSample(c, block, r, n);
            worst = std::max(worst, static_cast<int>(std::abs(run.Sample(c, r, n) - model)));
          }
      }
    }
    EXPECT_LE(worst, 1) << c.name;
  }
}

// The name must match in full, including a suffix such as "mode 1 scale 0". An unknown name
// records a failure and falls back to the first case, so the caller still receives a valid
// reference and the test carries on.
const TransformCase& Case(const std::string& name) {
  for (const TransformCase& c : AllTransformCases())
    if (c.name == name) return c;
  ADD_FAILURE() << "no transform case " << name;
  return AllTransformCases().front();
}

// One coefficient set and the value every sample must take (or the two
// samples of a two-sample output).
struct WorkedValue {
  const char* transform;
  std::vector<std::pair<int, int>> coefficients;  // index, value
  std::vector<std::int32_t> expected;             // one value for all samples, or one per sample
};

// An empty coefficient list means an all-zero block. For the 8x8 transform coefficient 0 weighs
// 1/8, so 4 adds 0.5 and gives 2049, while -4 lands exactly on 2048. In the 2x1 entry at scale 3
// the 500 has no effect, because the horizontal factor row there has a single nonzero entry.
const WorkedValue kWorkedValues[] = {
    {"InverseTransform8x8", {}, {2048}},
    {"InverseTransform8x8", {{0, 1000}}, {2173}},
    {"InverseTransform8x8", {{0, 4}}, {2049}},
    {"InverseTransform8x8", {{0, -4}}, {2048}},
    {"InverseTransform8x8", {{0, 32767}}, {4095}},
    {"InverseTransform8x8", {{0, -32768}}, {0}},
    {"InverseTransform8x4", {}, {0}},
    {"InverseTransform8x4", {{0, 1000}}, {177}},
    {"InverseTransform8x4", {{0, -1000}}, {-177}},
    {"InverseTransform8x4", {{0, 32767}}, {2047}},
    {"InverseTransform8x8To4x4", {{0, 1000}}, {2173}},
    {"InverseTransform8x8To2x2", {{0, 1000}}, {2173}},
    {"InverseTransform8x4To4x2", {{0, 1000}}, {177}},
    {"InverseTransform8x4To2x1", {{0, 1000}}, {177}},
    {"InverseTransform8x4To2x1", {{12, 1000}}, {-56, 56}},
    {"ScaledInverseTransform8x8 mode 1 scale 0", {{0, 1000}}, {2173}},
    {"ScaledInverseTransform4x4 mode 1 scale 1", {{0, 1000}}, {2173}},
    {"ScaledInverseTransform2x1 mode 1 scale 3", {{0, 1000}, {1, 500}}, {177}},
    {"ScaledInverseTransform12x12 mode 2 scale 0", {}, {2048}},
    {"ScaledInverseTransform12x12 mode 2 scale 0", {{0, 1000}}, {2131}},
    {"ScaledInverseTransform12x6 mode 2 scale 0", {}, {0}},
    {"ScaledInverseTransform12x6 mode 2 scale 0", {{0, 1000}}, {118}},
};

void ExpectWorkedValue(const TransformCase& c, const test::TransformCall& call, const WorkedValue& w,
                       const char* build) {
  std::vector<std::int16_t> block(c.coefficientCount, 0);
  for (auto [index, value] : w.coefficients) block[index] = static_cast<std::int16_t>(value);
  const auto run = RunTransform(c, call, block);
  EXPECT_FALSE(run.strayWrite) << c.name;
  for (int r = 0; r < c.rows; ++r)
    for (int n = 0; n < c.columns; ++n) {
      // A list of several values is read row by row and needs rows * columns entries.
      const std::int32_t expected = w.expected.size() == 1 ? w.expected[0] : w.expected[r * c.columns + n];
      EXPECT_EQ(run.Sample(c, r, n), expected) << build << " " << c.name << " row " << r << " column " << n;
    }
}

TEST(InverseTransforms, WorkedValues) {
  for (const WorkedValue& w : kWorkedValues) {
    const TransformCase& c = Case(w.transform);
    ExpectWorkedValue(c, c.scalar, w, "scalar");
    for (std::size_t i = 0; i < std::size(test::kVectorBuilds); ++i)
      if (test::kVectorBuilds[i].available()) ExpectWorkedValue(c, c.builds[i], w, test::kVectorBuilds[i].name);
  }
}

// The output conversions at their rounding boundaries, through the small
// scaled transforms with hand-made factor rows.
template <class Lanes>
void ExpectConversionBoundaries(const char* build) {
  using T = InverseTransforms<Lanes>;
  struct Case2x1 {
    float h0, h1, vf0;
    std::int16_t c0, c1;
    std::int16_t expected0, expected1;
  };
  // The samples are (c0 * h0 + c1 * h1) * vf0 and (c0 * h0 - c1 * h1) * vf0, so {1, 1, 0.5, 4, 2}
  // gives 3 and 1. The 0.49999997 entries expect 1 and -1 because adding 0.5 in single precision
  // already reaches 1.0.
  const Case2x1 differenceCases[] = {
      {1, 1, 0.5f, 1, 0, 1, 1},          {1, 1, 0.5f, -1, 0, -1, -1},       {1, 1, 0.5f, 3, 0, 2, 2},
      {1, 1, 0.5f, -3, 0, -2, -2},       {0.49999997f, 1, 1, 1, 0, 1, 1},   {0.49999997f, 1, 1, -1, 0, -1, -1},
      {1, 1, 0.5f, -5, 0, -3, -3},       {1, 1, 1, 3000, 0, 2047, 2047},    {1, 1, 1, -3000, 0, -2048, -2048},
      {1, 1, 0.5f, 4, 2, 3, 1},
  };
  for (const Case2x1& t : differenceCases) {
    const float h[2] = {t.h0, t.h1}, vf[1] = {t.vf0};
    const std::int16_t c[2] = {t.c0, t.c1};
    std::int16_t out[4] = {111, 111, 111, 111};
    // A stride of 0 will do, since the output is a single row. The 111 behind the two samples
    // shows whether the store runs past them.
    T::ScaledInverseTransform2x1(out, 0, c, h, vf);
    EXPECT_EQ(out[0], t.expected0) << build << " h0 " << t.h0 << " c0 " << t.c0;
    EXPECT_EQ(out[1], t.expected1) << build << " h0 " << t.h0 << " c0 " << t.c0;
    EXPECT_EQ(out[2], 111);
  }
  // Plane 0: s + 2048.5 truncated, so -0.5 gives 2048, 0.5 gives 2049 and
  // 0.4999 gives 2049 (2048.9999 rounds to 2049.0 in single precision).
  struct Case2x2 {
    float vf0;
    std::int16_t c;
    std::uint16_t expected;
  };
  // Floats just above 2048 are 1/4096 apart, so 2048.9999 lies nearer to 2049 than to the next
  // float below it.
  const Case2x2 sampleCases[] = {{0.5f, 1, 2049}, {0.5f, -1, 2048}, {0.4999f, 1, 2049}, {1, 3000, 4095}, {1, -3000, 0}};
  for (const Case2x2& t : sampleCases) {
    // The zero second factors leave coefficient 0 as the only contribution, so all four samples
    // must be equal.
    const float h[2] = {1, 0}, vf[2] = {t.vf0, 0};
    const std::int16_t c[4] = {t.c, 0, 0, 0};
    std::uint16_t out[16];
    std::fill(std::begin(out), std::end(out), 7);
    T::ScaledInverseTransform2x2(out, 16, c, h, vf);  // rows 8 samples apart
    for (int i : {0, 1, 8, 9}) EXPECT_EQ(out[i], t.expected) << build << " vf " << t.vf0 << " c " << t.c;
    for (int i : {2, 7, 10, 15}) EXPECT_EQ(out[i], 7);
  }
}

TEST(InverseTransforms, OutputConversionBoundaries) {
  ExpectConversionBoundaries<scalar::Lanes>("scalar");
  for (const test::VectorBuild& build : test::kVectorBuilds)
    if (build.available()) test::WithLanes(build, [&]<class L>() { ExpectConversionBoundaries<L>(build.name); });
}

// Each factor recomputed from its definition in double precision.
double Base(int n, int k) {
  const double pi = std::numbers::pi;
  switch (n) {
    case 8: return k == 0 ? 1 / (2 * std::sqrt(2.0)) : std::cos(k * pi / 16) / 2;
    // The odd cosines look swapped because Butterfly4 expects them so: k = 1 takes cos(3 * pi / 8)
    // = 0.38268, and times the step's own 1.7071 that makes 0.6533, the orthonormal weight.
    case 4: return (k % 2 == 0) ? 0.5 : std::cos((k == 1 ? 3 : 1) * pi / 8);
    case 2: return 1 / std::sqrt(2.0);
    case 1: return 1;
    // The k = 0 entries for 12 and 6 are half of 1/sqrt(n), since those butterflies double the DC
    // term. For 12 that is 0.14434 instead of 0.28868.
    case 12: return k == 0 ? 1 / (4 * std::sqrt(3.0)) : 1 / (2 * std::sqrt(6.0) * std::cos(k * pi / 24));
    case 6: return k == 0 ? 1 / (2 * std::sqrt(6.0)) : 1 / (2 * std::sqrt(3.0) * std::cos(k * pi / 12));
  }
  return 0;
}

TEST(TransformFactors, EveryEntryMatchesItsDefinition) {
  // n selects the Base definition and is the number of nonzero entries in a row; m goes to RowGain
  // alone.
  struct Shape {
    int n, m;
  };
  // [mode][scale] -> plane-0 horizontal, plane-0 vertical, difference horizontal, difference vertical
  const Shape shapes[4][4][4] = {
      {},
      {{{8, 8}, {8, 8}, {8, 8}, {4, 4}}, {{4, 8}, {4, 8}, {4, 8}, {2, 4}}, {{2, 8}, {2, 8}, {2, 8}, {1, 4}},
       {{1, 8}, {1, 8}, {1, 8}, {1, 4}}},
      {{{12, 12}, {12, 12}, {12, 12}, {6, 6}}, {{8, 12}, {8, 12}, {8, 12}, {4, 6}},
       {{4, 12}, {4, 12}, {4, 12}, {2, 6}}, {{2, 12}, {2, 12}, {2, 12}, {1, 6}}},
      {{{12, 12}, {6, 6}, {12, 12}, {6, 6}}, {{8, 12}, {8, 6}, {8, 12}, {4, 6}}, {{4, 12}, {4, 6}, {4, 12}, {2, 6}},
       {{2, 12}, {2, 6}, {2, 12}, {1, 6}}},
  };
  // The order of the tables must match the four columns of shapes, because t indexes both.
  const float (*tables[4])[4][12] = {TransformFactors::Plane0Horizontal, TransformFactors::Plane0Vertical,
                                     TransformFactors::DifferenceHorizontal, TransformFactors::DifferenceVertical};
  for (int t = 0; t < 4; ++t)
    for (int scale = 0; scale < 4; ++scale)
      for (int k = 0; k < 12; ++k) EXPECT_EQ(tables[t][0][scale][k], 1.0f);
  for (int mode = 1; mode < 4; ++mode)
    for (int scale = 0; scale < 4; ++scale)
      for (int t = 0; t < 4; ++t) {
        const Shape s = shapes[mode][scale][t];
        // The taper applies to the two plane-0 tables at reduced scales; difference rows and
        // full-scale rows go without it.
        const bool tapered = t < 2 && scale > 0;
        for (int k = 0; k < 12; ++k) {
          // The product stays in double and is rounded to float once, which is why exact equality
          // can be demanded. Entries from n up to 11 must be exactly 0.
          const float expected =
              k < s.n ? static_cast<float>(Base(s.n, k) * test::RowGain(s.n, s.m, tapered, k)) : 0.0f;
          EXPECT_EQ(tables[t][mode][scale][k], expected) << "table " << t << " mode " << mode << " scale " << scale
                                                         << " k " << k;
        }
      }
  // Known rows, written as their shortest decimals.
  const float mode1Full[8] = {0.35355338f, 0.49039263f, 0.46193975f, 0.4157348f,
                              0.35355338f, 0.27778512f, 0.19134171f, 0.09754516f};
  const float mode1Half[4] = {0.35355338f, 0.27059805f, 0.35355338f, 0.48996112f};
  const float mode2Full[12] = {0.14433756f, 0.20588553f, 0.21132487f, 0.22094238f, 0.23570226f, 0.25729287f,
                               0.28867513f, 0.33531058f, 0.4082483f,  0.5334021f,  0.7886751f,  1.5638558f};
  const float mode2FullDifferenceVertical[6] = {0.20412415f, 0.2988585f, 0.33333334f,
                                                0.4082483f,  0.57735026f, 1.115355f};
  // memcmp checks the leading entries bit for bit; the loop above has covered the zeros behind
  // them.
  EXPECT_EQ(0, std::memcmp(TransformFactors::Plane0Vertical[1][0], mode1Full, sizeof mode1Full));
  EXPECT_EQ(0, std::memcmp(TransformFactors::Plane0Horizontal[1][1], mode1Half, sizeof mode1Half));
  // The untapered counterpart of the last mode1Half entry: 0.6532815 * 0.75 = 0.48996112, so the
  // taper takes a quarter off at k = 3.
  EXPECT_EQ(TransformFactors::DifferenceHorizontal[1][1][3], 0.6532815f);
  EXPECT_EQ(0, std::memcmp(TransformFactors::Plane0Horizontal[2][0], mode2Full, sizeof mode2Full));
  EXPECT_EQ(0, std::memcmp(TransformFactors::DifferenceVertical[2][0], mode2FullDifferenceVertical,
                           sizeof mode2FullDifferenceVertical));
}

}  // namespace
}  // namespace kestrix
