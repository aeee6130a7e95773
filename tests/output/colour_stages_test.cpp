// The shared colour pieces: 1D and 3D samplers, highlight recovery, the
// saturation step and the table-A front end, on their worked values, in
// both builds, and the two builds against each other.
#include <vector>

#include "isa/output/colour_stages.h"
#include "output_test_support.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using namespace output_test;

// The functions of one build.
struct Stages {
  // Nearest and linear share one pointer type, so swapping them in StagesOf would still compile.
  // The initialiser there has to keep the order of these members.
  decltype(&Lut1D<scalar::Lanes>::SampleNearest3) nearest, linear;
  decltype(&Lut3D<scalar::Lanes>::SampleTetrahedral) tetrahedral;
  decltype(&HighlightRecovery<scalar::Lanes>::Apply) highlight;
  decltype(&SaturationStep<scalar::Lanes>::Apply) saturation;
  decltype(&ColourFrontEndA<scalar::Lanes, 0>) frontEnd[4];  // keys 0, 1, 16, 17
};
template <class L>
constexpr Stages StagesOf() {
  return {&Lut1D<L>::SampleNearest3,
          &Lut1D<L>::SampleLinear3,
          &Lut3D<L>::SampleTetrahedral,
          &HighlightRecovery<L>::Apply,
          &SaturationStep<L>::Apply,
          {&ColourFrontEndA<L, 0>, &ColourFrontEndA<L, 1>, &ColourFrontEndA<L, 16>, &ColourFrontEndA<L, 17>}};
}
constexpr Stages kScalarStages = StagesOf<scalar::Lanes>();
// Filling this table only takes addresses. SSE 4.1 code runs when a member is called, which is why
// the tests check the processor first.
constexpr Stages kSse41Stages = StagesOf<sse41::Lanes>();

// The parameter picks the build: false is scalar, true is SSE 4.1. Each TEST_P below therefore
// runs its worked values through both by way of S().
class ColourStages : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no SSE 4.1 function is called on a
    // processor that lacks it.
    if (GetParam() && !HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  }
  const Stages& S() const { return GetParam() ? kSse41Stages : kScalarStages; }
};
INSTANTIATE_TEST_SUITE_P(Builds, ColourStages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sse41" : "Scalar"; });

Float4 Lanes4(float a, float b, float c, float d) { return {{a, b, c, d}}; }

// Entry i holds i, so a sampler's result is the table position it read. Floats hold these integers
// exactly, which allows the tests to compare with EXPECT_EQ.
std::vector<float> IdentityTable() {
  std::vector<float> table(32768);
  for (int i = 0; i < 32768; ++i) table[i] = static_cast<float>(i);
  return table;
}

TEST_P(ColourStages, LinearSamplerInterpolatesInsideTheTable) {
  const auto table = IdentityTable();
  const Float4 scale = SplatFloat4(0.5f);
  struct Case {
    Float4 in, expected;
  };
  // At scale 0.5 an input of 1 sits at position 0.5. Positions stop at 32766, one below the last
  // index, so the upper neighbour 32767 still exists: 65534 would be 32767 and gives 32766.
  // Negative inputs and NaN give position 0.
  const Case cases[] = {
      {Lanes4(1, 3, 5, 7), Lanes4(0.5f, 1.5f, 2.5f, 3.5f)},
      {Lanes4(65531.9f, 65532, 65534, 1e10f), Lanes4(0.5f * 65531.9f, 32766, 32766, 32766)},
      {Lanes4(-5, -kInf, kNaN, kInf), Lanes4(0, 0, 0, 32766)},
  };
  for (const Case& c : cases) {
    Rgb4 out;
    const Float4 zero = SplatFloat4(0.0f);
    // Channel 1 gets zeros while the others share the case's input, so a sampler that mixed up its
    // channels would show.
    S().linear(&out, &c.in, &zero, &c.in, &scale, table.data());
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(out.c[0].v[j], c.expected.v[j]) << c.in.v[j];
      EXPECT_EQ(out.c[1].v[j], 0.0f);
      EXPECT_EQ(out.c[2].v[j], c.expected.v[j]);
    }
  }
}

TEST_P(ColourStages, NearestSamplerRoundsTiesToEven) {
  const auto table = IdentityTable();
  const Float4 scale = SplatFloat4(0.5f);
  struct Case {
    Float4 in, expected;
  };
  // Positions 0.5, 1.5, 2.5 and 3.5 round to 0, 2, 2 and 4. Without a neighbour to read, the last
  // index 32767 is reachable here: 65535 gives 32767.5, which rounds to 32768 and is held at
  // 32767. -1.1 gives -0.55, rounds to -1 and is held at 0.
  const Case cases[] = {
      {Lanes4(1, 3, 5, 7), Lanes4(0, 2, 2, 4)},
      {Lanes4(65533, 65535, 1e10f, kInf), Lanes4(32766, 32767, 32767, 32767)},
      {Lanes4(-1.1f, kNaN, -kInf, 0.9f), Lanes4(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    Rgb4 out;
    S().nearest(&out, &c.in, &c.in, &c.in, &scale, table.data());
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(out.c[k].v[j], c.expected.v[j]) << c.in.v[j];
  }
  // A table of equal entries gives that entry for every input.
  const std::vector<float> flat(32768, 0.375f);
  const Float4 in = Lanes4(kNaN, -1, 1e30f, 12345);
  Rgb4 out;
  S().nearest(&out, &in, &in, &in, &scale, flat.data());
  for (int j = 0; j < 4; ++j) EXPECT_EQ(out.c[0].v[j], 0.375f);
  // Interpolation between two equal entries has to return the entry exactly, also for inputs that
  // are NaN or far outside the table.
  S().linear(&out, &in, &in, &in, &scale, flat.data());
  for (int j = 0; j < 4; ++j) EXPECT_EQ(out.c[2].v[j], 0.375f);
}

// A lattice whose entry (r, g, b) holds (r, g, b) shows the coordinate and
// fraction the sampler takes on each axis.
std::vector<float> CoordinateLattice(std::uint32_t n) {
  std::vector<float> lattice(static_cast<std::size_t>(n) * n * n * 3);
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t g = 0; g < n; ++g)
      for (std::uint32_t b = 0; b < n; ++b) {
        // Red is the slowest axis and blue the fastest, with three floats per point, the layout
        // the sampler reads. For n = 33 the point (1, 0, 2) starts at float 3 * (33 * 33 + 2) =
        // 3273.
        float* e = &lattice[3 * ((static_cast<std::size_t>(r) * n + g) * n + b)];
        e[0] = static_cast<float>(r);
        e[1] = static_cast<float>(g);
        e[2] = static_cast<float>(b);
      }
  return lattice;
}

TEST_P(ColourStages, TetrahedralSamplerClampsBelowTheTopLatticePoint) {
  struct Case {
    std::uint32_t n;
    float position;  // coordinate + fraction of an input of 1.0
  };
  // The positions are 0.9999 times n - 1: for 33 points 31.9968, which is coordinate 31 with
  // fraction 0.9968. An input of 1.0 thus stops just short of the last point.
  for (const Case& c : {Case{33, 31.99679947f}, Case{17, 15.99839973f}, Case{65, 63.99359894f}}) {
    const auto lattice = CoordinateLattice(c.n);
    // Read by lane: (1, 0, 0), (0, 1, 0), (NaN, 0.5, 0.25) and (-3, +inf, -inf). The last two show
    // that special values on one axis do not disturb the others.
    const Rgb4 in = {{Lanes4(1.0f, 0.0f, kNaN, -3.0f), Lanes4(0.0f, 1.0f, 0.5f, kInf),
                      Lanes4(0.0f, 0.0f, 0.25f, -kInf)}};
    const Float4 scale = SplatFloat4(static_cast<float>(c.n) - 1.0f);
    Rgb4 out;
    S().tetrahedral(&out, &in, lattice.data(), c.n, &scale);
    // The near comparison allows for rounding in the weighted sum. Channels at coordinate 0 are
    // compared exactly, since there the entries in the sum are 0.
    EXPECT_NEAR(out.c[0].v[0], c.position, 2e-5f) << c.n;
    EXPECT_EQ(out.c[1].v[0], 0.0f);
    EXPECT_NEAR(out.c[1].v[1], c.position, 2e-5f);
    EXPECT_NEAR(out.c[0].v[2], c.position, 2e-5f) << "NaN behaves as 0.9999";
    EXPECT_NEAR(out.c[1].v[2], 0.5f * (c.n - 1), 1e-4f);
    EXPECT_EQ(out.c[0].v[3], 0.0f) << "negative inputs sample coordinate 0";
    EXPECT_NEAR(out.c[1].v[3], c.position, 2e-5f);
    EXPECT_EQ(out.c[2].v[3], 0.0f);
  }
}

TEST_P(ColourStages, TetrahedralSamplerOfOnePointGivesThatPoint) {
  const float single[3] = {0.125f, -7.0f, 3.5f};
  const Rgb4 in = {{Lanes4(1, 0, kNaN, 0.5f), Lanes4(0.3f, 1, 0.2f, kInf), Lanes4(0, 0.6f, 1, -1)}};
  // One point means n - 1 = 0, so each input falls on position 0. The array holds just three
  // floats, so a sampler that stepped to a neighbour would read past its end.
  const Float4 scale = SplatFloat4(0.0f);
  Rgb4 out;
  S().tetrahedral(&out, &in, single, 1, &scale);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(out.c[k].v[j], single[k]);
  // A scale that does not fit the lattice still reads only inside it.
  const Float4 wrong = SplatFloat4(1e9f);
  S().tetrahedral(&out, &in, single, 1, &wrong);
  const auto two = CoordinateLattice(2);
  S().tetrahedral(&out, &in, two.data(), 2, &wrong);
  // The bound is loose because an oversized scale fixes no particular colour. It still fails on
  // NaN, since comparisons with NaN are false.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 4; ++j) EXPECT_LE(out.c[k].v[j], 1e9f);
}

// Equal fractions take the main diagonal only: weights 1 - f, 0, 0, f.
TEST_P(ColourStages, TetrahedralSamplerOnTheDiagonalBlendsTwoCorners) {
  constexpr std::uint32_t kN = 3;
  // The huge filler exposes a stray weight: even 0.00001 on a corner off the diagonal would add 10
  // to the result.
  std::vector<float> lattice(kN * kN * kN * 3, 1e6f);  // corners off the diagonal get weight 0
  const auto put = [&](int r, int g, int b, float v) {
    for (int k = 0; k < 3; ++k) lattice[3 * ((r * kN + g) * kN + b) + k] = v;
  };
  put(0, 0, 0, 10.0f);
  put(1, 1, 1, 20.0f);
  // 0.25 times scale 2 is position 0.5 on each axis, so the cell is 0 and the result is 0.5 * 10 +
  // 0.5 * 20 = 15.
  const Rgb4 in = {{SplatFloat4(0.25f), SplatFloat4(0.25f), SplatFloat4(0.25f)}};
  const Float4 scale = SplatFloat4(2.0f);
  Rgb4 out;
  S().tetrahedral(&out, &in, lattice.data(), kN, &scale);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out.c[k].v[0], 15.0f);
}

// Every vertex of the chosen tetrahedron adds w x L, also where w is 0, so a
// NaN or infinity stored at any of its four vertices reaches the result
// (0 x inf is NaN); vertices of other tetrahedra are not read. N = 2, every
// entry 0.25 but one; grey inputs take row 1: vertices (0,0,0), (0,1,0),
// (0,1,1), (1,1,1). A one-point lattice gives its entry.
TEST(TetrahedralSampler, NonFiniteEntriesOfTheTetrahedronReachTheResult) {
  struct Case {
    const char* name;
    std::uint32_t n;
    float input;
    int entry, channel;  // the entry e = (r * N + g) * N + b and channel set to `stored`
    float stored;
    float expected[3];  // kClean: what the lattice without `stored` gives
  };
  // A marker, not a value to compare with: the unchanged lattice gives about 0.25, so -1 cannot be
  // mistaken for a real expectation.
  constexpr float kClean = -1.0f;
  // Input 0.4 on two points gives fractions of 0.4 and weights 0.6, 0, 0, 0.4. Entry 2 is (0,1,0),
  // 3 is (0,1,1), 4 is (1,0,0) and 7 is (1,1,1). The one-point case expects +inf and not NaN, so
  // it must not pass through a sum in which a zero weight multiplies the entry.
  const Case cases[] = {
      {"NaN at (0,1,0), weight 0", 2, 0.4f, 2, 0, kNaN, {kNaN, kClean, kClean}},
      {"+inf at (0,1,1), weight 0", 2, 0.4f, 3, 1, kInf, {kClean, kNaN, kClean}},
      {"-inf at (1,1,1), weight 0", 2, 0.0f, 7, 2, -kInf, {kClean, kClean, kNaN}},
      {"+inf at (1,1,1), weight 0.4", 2, 0.4f, 7, 0, kInf, {kInf, kClean, kClean}},
      {"NaN at (1,0,0), not a vertex", 2, 0.4f, 4, 0, kNaN, {kClean, kClean, kClean}},
      {"one point holding +inf", 1, 0.4f, 0, 1, kInf, {kClean, kInf, kClean}},
  };
  for (const Case& c : cases) {
    std::vector<float> lattice(3 * c.n * c.n * c.n, 0.25f);
    const Rgb4 in = {{SplatFloat4(c.input), SplatFloat4(c.input), SplatFloat4(c.input)}};
    const Float4 scale = SplatFloat4(static_cast<float>(c.n) - 1.0f);
    test::WithEachLaneSet([&]<class L>(const char* build) {
      Rgb4 clean, out;
      Lut3D<L>::SampleTetrahedral(&clean, &in, lattice.data(), c.n, &scale);
      // Changing a copy leaves the shared lattice intact for the next build, which needs it again
      // for its own clean result.
      std::vector<float> changed = lattice;
      changed[3 * c.entry + c.channel] = c.stored;
      Lut3D<L>::SampleTetrahedral(&out, &in, changed.data(), c.n, &scale);
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) {
          // A NaN expectation is not equal to kClean, so it falls through to the listed value.
          // SameFloat is then needed because EXPECT_EQ would fail on NaN against NaN.
          const float expected = c.expected[k] == kClean ? clean.c[k].v[j] : c.expected[k];
          EXPECT_TRUE(std::isfinite(clean.c[k].v[j])) << c.name << ", " << build;
          EXPECT_TRUE(SameFloat(out.c[k].v[j], expected))
              << c.name << ", " << build << ", channel " << k << ": " << out.c[k].v[j];
        }
    });
  }
}

HighlightRecoveryParams RecoveryFor(float clip, int reference, float p1, float q1, float p2, float q2) {
  HighlightRecoveryParams params{};
  // For a clip level of 10000 this gives a scale of about 1/1000 and an offset of about -9, so the
  // ramp runs from 9000 to 10000. A clip level of 0 gives an infinite scale and a NaN offset.
  params.rampScale = SplatFloat4(1.0f / (clip - 0.9f * clip));
  params.rampOffset = SplatFloat4((-1.0f / (clip - 0.9f * clip)) * (0.9f * clip));
  params.referenceChannel = reference;
  // a and b are the two channels besides the reference, lower index first: reference 0 gives 1 and
  // 2, reference 1 gives 0 and 2, reference 2 gives 0 and 1. Each is the source for the other, and
  // rule a runs first.
  const int a = reference == 0 ? 1 : 0, b = reference == 2 ? 1 : 2;
  params.rules[0] = {static_cast<std::int16_t>(a), static_cast<std::int16_t>(b), SplatFloat4(p1), SplatFloat4(q1)};
  params.rules[1] = {static_cast<std::int16_t>(b), static_cast<std::int16_t>(a), SplatFloat4(p2), SplatFloat4(q2)};
  return params;
}

TEST_P(ColourStages, HighlightRecoveryRebuildsOnlyChannelsNearTheClipLevel) {
  const HighlightRecoveryParams params = RecoveryFor(10000.0f, 0, 2.0f, 0.75f, 1.5f, 1.0f / 0.75f);
  WhiteBalanceParams wb{};
  for (int k = 0; k < 3; ++k) {
    // The gains are 1, 1.5 and 2 and the offsets 0, -10 and -20, so a result balanced with another
    // channel's values stands out.
    wb.gain[k] = SplatFloat4(1.0f + 0.5f * k);
    wb.offset[k] = SplatFloat4(-10.0f * k);
  }
  // Lane 0: all below 90 %: plain white balance, unbounded.
  // Lane 1: channel 1 at the clip level with a low source: rebuilt as the estimate.
  // Lane 2: channel 1 above its estimate: kept.
  // Lane 3: the source at the clip level (w = 0): the estimate is P * reference.
  const Rgb4 in = {{Lanes4(8000, 9500, 100, 12000), Lanes4(8999, 10000, 10000, 12000), Lanes4(100, 2000, 100, 10000)}};
  Rgb4 out;
  S().highlight(&out, &in, &params, &wb);
  // Channel 1 at 8999 sits just below the ramp's start at 9000. Channel 2 at 100 lies far below
  // its estimate, yet its own ramp is 0, so it is not raised.
  EXPECT_EQ(out.c[0].v[0], 8000.0f);
  EXPECT_EQ(out.c[1].v[0], 8999.0f * 1.5f - 10.0f);
  EXPECT_EQ(out.c[2].v[0], 100.0f * 2.0f - 20.0f);
  // The source at 2000 is below the ramp, so w = 0.5 and the estimate is 9500 + 750 = 10250. It
  // exceeds 10000 and the target's ramp is 1, so the channel becomes 10250 and then 10250 * 1.5 -
  // 10 = 15365.
  const float estimate1 = ((1.0f - 0.5f) * 2.0f) * 9500.0f + (0.5f * 0.75f) * 2000.0f;
  EXPECT_EQ(out.c[1].v[1], estimate1 * 1.5f - 10.0f);
  EXPECT_EQ(out.c[2].v[1], 2000.0f * 2.0f - 20.0f) << "the second rule sees the raised source";
  // The estimate is 100 + 37.5 = 137.5. Replacing 10000 by it would darken the channel, so the
  // rule leaves it alone.
  EXPECT_EQ(out.c[1].v[2], 10000.0f * 1.5f - 10.0f);
  EXPECT_EQ(out.c[1].v[3], (1.0f * 2.0f) * 12000.0f * 1.5f - 10.0f);
  // In place.
  Rgb4 same = in;
  S().highlight(&same, &same, &params, &wb);
  // Twelve floats are three channels of four lanes, compared as one run from the first lane of
  // channel 0.
  EXPECT_TRUE(SameFloats(&same.c[0].v[0], &out.c[0].v[0], 12));
}

TEST_P(ColourStages, SaturationStepMovesAroundTheMeanAndExpands) {
  struct Case {
    float s;
    int expected[3];
  };
  // The mean is 0.5. At s = 0.5 the first channel moves to 0.375, expands to about 0.3653 and
  // scales to 23940. At s = 2 the outer channels reach 0 and 1 and the expansion takes them
  // outside that range.
  const Case cases[] = {{1.0f, {14364, 33516, 52667}}, {0.5f, {23940, 33516, 43092}}, {2.0f, {0, 33516, 65535}}};
  for (const Case& c : cases) {
    const Rgb4 in = {{SplatFloat4(0.25f), SplatFloat4(0.5f), SplatFloat4(0.75f)}};
    // The step adds k times three times the distance to the mean, so (1 - s) / 3 turns it into
    // mean + s * (value - mean). s = 1 gives 0, and s = 2 gives a negative k that spreads the
    // channels.
    const Float4 k = SplatFloat4((1.0f - c.s) * 0.33333334f);
    Rgb4 out;
    S().saturation(&out, &in, &k);
    for (int ch = 0; ch < 3; ++ch) {
      // The step does not clamp, so the test limits the value itself before rounding to an
      // integer.
      const float scaled = std::max(0.0f, std::min(out.c[ch].v[0] * 65535.0f, 65535.0f));
      EXPECT_EQ(static_cast<int>(std::nearbyint(scaled)), c.expected[ch]) << c.s << " channel " << ch;
    }
  }
  // With k = 0 only the expansion is left: 0.0625 lands exactly on 0 and 0.91796875 one float
  // below 1.
  const Rgb4 grey = {{SplatFloat4(0.0625f), SplatFloat4(0.0625f), SplatFloat4(0.91796875f)}};
  const Float4 k = SplatFloat4(0.0f);
  Rgb4 out;
  S().saturation(&out, &grey, &k);
  EXPECT_EQ(out.c[0].v[0], 0.0f);
  EXPECT_EQ(out.c[2].v[0], 0.99999994f);
}

TEST_P(ColourStages, FrontEndConvertsClampsAndCompresses) {
  auto record = MakePlainRecord(1.0f);
  OutputStageAFrame frame(*record, nullptr, 0, 8);
  const std::uint16_t plane0[4] = {100, 4095, 0, 4095};
  const std::int16_t a[4] = {0, 0, 100, 0}, b[4] = {-1000, 0, 0, 100};
  Rgb4 out;
  S().frontEnd[0](&out, &frame.context, plane0, a, b);
  // The plain record passes the converted samples through, so the clamps are visible. Lane 0 is
  // (-1400, 600, 600) before clamping, lane 2 is (-50, -50, 150) and lane 3 is (4245, 4045, 4045).
  const float expected[4][3] = {{0, 600, 600}, {4095, 4095, 4095}, {0, 0, 150}, {4095, 4045, 4045}};
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out.c[k].v[j], expected[j][k]) << j << " " << k;

  // Saturation compression's measure q, seen through ratio = 1 / q:
  // strength 1, full weight, remap (0 * q + 1) / q, second matrix zero (so
  // U is the blue channel). Levels above black (2, 0, 0) give q = 1 and
  // leave the pixel; (2, 2, 0) give q = 0.75.
  record->blackModelLinear[1] = 0.5f;
  record->outputBlackLevel = 1000.0f;
  record->satCompBias = 1.0f;
  record->satCompSlope = 0.0f;
  record->satCompKnee = 1.0f;
  record->satCompInvLimit = 1.0f;
  record->satCompThreshold = -1.0f;
  for (float& m : record->compressedMatrix) m = 0.0f;
  // A second frame is built after the record changes, so that the new settings reach the front end
  // through its context.
  OutputStageAFrame compressed(*record, nullptr, 0, 8);
  // Lane 0 converts to (1001.5, 999.5, 999.5) and lane 1 to (1001.5, 1001.5, 999.5). The 0.5 set
  // above brings them to (1002, 1000, 1000) and (1002, 1002, 1000), which are whole levels over
  // the black level of 1000.
  const std::uint16_t p0[4] = {1000, 1001, 1000, 1001};
  const std::int16_t a2[4] = {0, -1, 0, -1}, b2[4] = {1, 0, 1, 0};
  S().frontEnd[2](&out, &compressed.context, p0, a2, b2);
  EXPECT_EQ(out.c[0].v[0], 1002.0f);
  EXPECT_EQ(out.c[1].v[0], 1000.0f);
  EXPECT_EQ(out.c[2].v[0], 1000.0f);
  const float q = 0.75f;
  // 1 / 0.75 is about 1.333, so mix is about -0.333 and the first two channels move away from
  // blue, from 1002 to about 1002.667. The expression repeats the stage's grouping because the
  // check is exact.
  const float mix = 1.0f * (1.0f - (((0.0f * q + 1.0f) / q - 1.0f) * 1.0f + 1.0f));
  EXPECT_EQ(out.c[0].v[1], 1002.0f + mix * (1000.0f - 1002.0f));
  EXPECT_EQ(out.c[1].v[1], 1002.0f + mix * (1000.0f - 1002.0f));
  EXPECT_EQ(out.c[2].v[1], 1000.0f);
}

TEST(ColourStagesBuilds, ScalarAndSse41AgreeOnEdgyInputs) {
  KX_OUTPUT_SKIP_WITHOUT_SSE41();
  std::mt19937 random(7202);
  std::vector<float> table(32768);
  for (float& v : table) v = random() % 32 == 0 ? EdgyFloat(random, 2) : static_cast<float>(random() % 1000) / 999.0f;
  // The largest lattice takes 255 * 255 * 255 * 3 = 49744125 floats, about 199 MB, so adding
  // larger sizes soon gets costly. Size 1 covers the lattice without neighbours.
  const std::uint32_t sizes[] = {1, 2, 33, 255};
  std::vector<std::vector<float>> lattices;
  for (std::uint32_t n : sizes) {
    lattices.emplace_back(static_cast<std::size_t>(n) * n * n * 3);
    for (float& v : lattices.back()) v = random() % 32 == 0 ? EdgyFloat(random, 4) : static_cast<float>(random() % 1000) / 999.0f;
  }
  const auto randomBlock = [&](float span) {
    Rgb4 block;
    for (auto& c : block.c)
      for (float& v : c.v) v = EdgyFloat(random, span);
    return block;
  };
  for (int round = 0; round < 4000; ++round) {
    // Odd rounds use a small span, suited to the lattice and saturation inputs, and even rounds a
    // large one that runs past the end of the 1D table.
    const Rgb4 in = randomBlock(round % 2 ? 2.0f : 200000.0f);
    const Float4 scale = SplatFloat4(round % 3 ? 0.5f : EdgyFloat(random, 1));
    Rgb4 a, b;
    kScalarStages.nearest(&a, &in.c[0], &in.c[1], &in.c[2], &scale, table.data());
    kSse41Stages.nearest(&b, &in.c[0], &in.c[1], &in.c[2], &scale, table.data());
    ASSERT_TRUE(SameFloats(&a.c[0].v[0], &b.c[0].v[0], 12)) << "nearest";
    kScalarStages.linear(&a, &in.c[0], &in.c[1], &in.c[2], &scale, table.data());
    kSse41Stages.linear(&b, &in.c[0], &in.c[1], &in.c[2], &scale, table.data());
    ASSERT_TRUE(SameFloats(&a.c[0].v[0], &b.c[0].v[0], 12)) << "linear";
    const int which = round % 4;
    // Sizes follow round % 4 and unfitting scales come at multiples of 5. As 4 and 5 share no
    // factor, each size meets both fitting and unfitting scales.
    const Float4 latticeScale = SplatFloat4(round % 5 ? static_cast<float>(sizes[which]) - 1.0f : EdgyFloat(random, 300));
    kScalarStages.tetrahedral(&a, &in, lattices[which].data(), sizes[which], &latticeScale);
    kSse41Stages.tetrahedral(&b, &in, lattices[which].data(), sizes[which], &latticeScale);
    ASSERT_TRUE(SameFloats(&a.c[0].v[0], &b.c[0].v[0], 12)) << "tetrahedral N " << sizes[which];
    const Float4 k = SplatFloat4(EdgyFloat(random, 2));
    kScalarStages.saturation(&a, &in, &k);
    kSse41Stages.saturation(&b, &in, &k);
    ASSERT_TRUE(SameFloats(&a.c[0].v[0], &b.c[0].v[0], 12)) << "saturation";
    // Edgy clip levels and weights also test the order of operands in the clamps, where NaN
    // decides which side is returned. Both builds get the same parameters.
    HighlightRecoveryParams params = RecoveryFor(EdgyFloat(random, 100000), static_cast<int>(random() % 3),
                                                 EdgyFloat(random, 3), EdgyFloat(random, 3), EdgyFloat(random, 3),
                                                 EdgyFloat(random, 3));
    WhiteBalanceParams wb;
    for (int c = 0; c < 3; ++c) {
      wb.gain[c] = SplatFloat4(EdgyFloat(random, 4));
      wb.offset[c] = SplatFloat4(EdgyFloat(random, 1000));
    }
    kScalarStages.highlight(&a, &in, &params, &wb);
    kSse41Stages.highlight(&b, &in, &params, &wb);
    ASSERT_TRUE(SameFloats(&a.c[0].v[0], &b.c[0].v[0], 12)) << "highlight recovery";
  }
}

// The table-B LUT stages on two groups at once give, in every variant and
// every build the processor has, the bits of the four-lane stages applied to each group.
template <class L>
using LutStages8Fn = decltype(&LutStages8<L, false, false, false>);
// The index holds the template flags as bits: 4 for linear, 2 for saturation, 1 for the 3D table.
// Entry 5 is linear with the 3D table and no saturation. The decoding in the test below relies on
// this order.
template <class L>
constexpr LutStages8Fn<L> kLutStages8[8] = {
    &LutStages8<L, false, false, false>, &LutStages8<L, false, false, true>, &LutStages8<L, false, true, false>,
    &LutStages8<L, false, true, true>,   &LutStages8<L, true, false, false>, &LutStages8<L, true, false, true>,
    &LutStages8<L, true, true, false>,   &LutStages8<L, true, true, true>};

TEST(ColourStagesBuilds, EightLaneLutStagesMatchTheFourLaneStages) {
  KX_OUTPUT_SKIP_WITHOUT_SSE41();
  std::mt19937 random(7203);
  std::vector<float> table(32768);
  for (float& v : table) v = random() % 32 == 0 ? EdgyFloat(random, 2) : static_cast<float>(random() % 1000) / 999.0f;
  const std::uint32_t sizes[] = {1, 2, 33};
  std::vector<std::vector<float>> lattices;
  for (std::uint32_t n : sizes) {
    lattices.emplace_back(static_cast<std::size_t>(n) * n * n * 3);
    for (float& v : lattices.back()) v = random() % 32 == 0 ? EdgyFloat(random, 4) : static_cast<float>(random() % 1000) / 999.0f;
  }
  // Multiplying by 1 changes nothing, so the four-lane samplers use the positions that the test
  // has already scaled.
  const Float4 unit = SplatFloat4(1.0f);
  const platform::CpuFeatures cpu = platform::DetectCpuFeatures();
  // Listing a build does not run it. The available flag keeps its functions from being called on a
  // processor without those instructions.
  const struct {
    const char* name;
    const LutStages8Fn<scalar::Lanes>* stages;
    bool available;
  } builds[] = {{"scalar", kLutStages8<scalar::Lanes>, true},
                {"sse41", kLutStages8<sse41::Lanes>, cpu.sse41},
#if KX_AVX_BUILDS
                {"avx", kLutStages8<avx::Lanes>, cpu.avx},
                {"avx2", kLutStages8<avx2::Lanes>, cpu.avx2},
#endif
  };
  for (int round = 0; round < 1500; ++round) {
    Rgb4 in[2];
    for (Rgb4& group : in)
      for (auto& c : group.c)
        for (float& v : c.v) v = EdgyFloat(random, round % 2 ? 2.0f : 200000.0f);
    const Float4 scale = SplatFloat4(round % 3 ? 0.5f : EdgyFloat(random, 1));
    const Float4 k = SplatFloat4(EdgyFloat(random, 2));
    const int which = round % 3;
    const Float4 maxIndex = SplatFloat4(round % 5 ? static_cast<float>(sizes[which]) - 1.0f : EdgyFloat(random, 300));
    const float* lattice = lattices[which].data();
    for (int variant = 0; variant < 8; ++variant) {
      const bool linear = (variant & 4) != 0, saturation = (variant & 2) != 0, lut3d = (variant & 1) != 0;
      // The expected value comes from the scalar four-lane stages, one group at a time, and serves
      // as the reference for each available build.
      Rgb4 expected[2];
      for (int g = 0; g < 2; ++g) {
        Float4 scaled[3];
        for (int c = 0; c < 3; ++c)
          for (int l = 0; l < 4; ++l) scaled[c].v[l] = in[g].c[c].v[l] * scale.v[l];
        (linear ? kScalarStages.linear : kScalarStages.nearest)(&expected[g], &scaled[0], &scaled[1], &scaled[2],
                                                               &unit, table.data());
        // The order matters: 1D table, then saturation, then 3D table, with the later stages
        // working in place on the result of the one before.
        if (saturation) kScalarStages.saturation(&expected[g], &expected[g], &k);
        if (lut3d) kScalarStages.tetrahedral(&expected[g], &expected[g], lattice, sizes[which], &maxIndex);
      }
      for (const auto& build : builds) {
        if (!build.available) continue;
        // The stages overwrite this block, so each build starts from a fresh copy of the input.
        Rgb4 out[2] = {in[0], in[1]};
        build.stages[variant](out, &scale, table.data(), &k, lattice, sizes[which], &maxIndex);
        // The count is 24 floats: two groups of three channels with four lanes each.
        ASSERT_TRUE(SameFloats(&expected[0].c[0].v[0], &out[0].c[0].v[0], 24))
            << build.name << " variant " << variant << " round " << round;
      }
    }
  }
}

}  // namespace
}  // namespace kestrix
