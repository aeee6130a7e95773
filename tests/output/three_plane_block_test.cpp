#include "isa/output/three_plane_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "../isa/isa_test_support.h"
#include "table_b_stage_fixtures.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using testing::SameFloat;
using testing::Splats;

// The three planes of one block, each its own allocation holding exactly
// the samples the stage may read, so AddressSanitizer flags any read
// outside: plane 0 rows fy-1..fy+2, columns fx-1..fx+9; plane A rows dy,
// dy+1, columns dx..dx+7; plane B rows dy-1, dy, columns dx-1..dx+6.
struct BlockPlanes {
  static constexpr int kFx = 5, kFy = 3, kDx = 2, kDy = 1;
  static constexpr std::uint32_t kStride0 = 11, kStrideDiff = 9;
  std::unique_ptr<std::uint16_t[]> p0{new std::uint16_t[4 * 11]};
  // A: rows dy, dy+1 start at (dy * stride + dx); the last read ends at
  // ((dy + 1) * stride + dx + 7). B likewise one row up and one column left.
  std::unique_ptr<std::int16_t[]> a{new std::int16_t[kStrideDiff + 8]};
  std::unique_ptr<std::int16_t[]> b{new std::int16_t[kStrideDiff + 8]};

  // Sample accessors in block coordinates: P(r, c), A(m, n), B(m, n).
  std::uint16_t& P(int r, int c) { return p0[(r + 1) * kStride0 + (c + 1)]; }
  std::int16_t& A(int m, int n) { return a[m * kStrideDiff + n]; }
  std::int16_t& B(int m, int n) { return b[(m + 1) * kStrideDiff + (n + 1)]; }

  // Plane bases as the stage sees them (pointers to sample (0, 0)).
  const std::uint16_t* Plane0() const {
    return p0.get() - (static_cast<std::ptrdiff_t>(kFy - 1) * kStride0 + (kFx - 1));
  }
  const std::int16_t* PlaneA() const { return a.get() - (static_cast<std::ptrdiff_t>(kDy) * kStrideDiff + kDx); }
  const std::int16_t* PlaneB() const {
    return b.get() - (static_cast<std::ptrdiff_t>(kDy - 1) * kStrideDiff + (kDx - 1));
  }

  void Fill(std::mt19937& rng, bool extremes) {
    std::uniform_int_distribution<int> sample(0, extremes ? 65535 : 9000), difference(extremes ? -32768 : -3000,
                                                                                          extremes ? 32767 : 3000);
    for (int i = 0; i < 44; ++i) p0[i] = static_cast<std::uint16_t>(sample(rng));
    for (int i = 0; i < 17; ++i) {
      a[i] = static_cast<std::int16_t>(difference(rng));
      b[i] = static_cast<std::int16_t>(difference(rng));
    }
  }
};

struct Parameters {
  Splats curve{0.9f, 12.0f, 0.00001f, 0.5f, 700.0f, 2500.0f, 1950.0f};
  Splats black{256.0f};
  Splats floor{8.0f};
};

template <class Lanes>
void Load(float* out, const BlockPlanes& planes, const Parameters& p) {
  const std::uint64_t posFull = static_cast<std::uint32_t>(BlockPlanes::kFx) |
                                static_cast<std::uint64_t>(BlockPlanes::kFy) << 32;
  const std::uint64_t posDiff = static_cast<std::uint32_t>(BlockPlanes::kDx) |
                                static_cast<std::uint64_t>(BlockPlanes::kDy) << 32;
  LoadThreePlaneBlock<Lanes>(out, posFull, posDiff, planes.Plane0(), planes.PlaneA(), planes.PlaneB(),
                             BlockPlanes::kStride0, BlockPlanes::kStrideDiff, p.curve.as<CurveParams>(),
                             p.black.as<Float4>(), p.floor.as<Float4>());
}

// The stage written out one operation per statement, for comparison with
// the build: catches any regrouping of sums that scalar-vs-vector cannot.
struct Literal {
  float p[7], black, floor;
  explicit Literal(const Parameters& q) {
    for (int i = 0; i < 7; ++i) p[i] = q.curve.data[4 * i];
    black = q.black.data[0];
    floor = q.floor.data[0];
  }
  float F(float v) const {
    if (p[5] <= v) {
      float t = v * p[2];
      t = t + p[3];
      t = t * v;
      return t + p[4];
    }
    float t = v * p[0];
    return t + p[1];
  }
  float G(float s) const {
    float four = s * 4.0f;
    float negative = 0.0f - four;
    float a = four > negative ? four : negative;
    a = a + p[5];
    float q = a * p[3];
    q = q + p[4];
    float square = a * a;
    square = square * p[2];
    q = q + square;
    q = q - p[6];
    return q * (s < 0.0f ? -0.5f : 0.5f);
  }
  float L(float v) const {
    float d = F(v) - black;
    return d > floor ? d : floor;
  }
};

void Expected(float* out, BlockPlanes& s, const Parameters& q) {
  const Literal l(q);
  auto P = [&](int r, int c) { return static_cast<float>(s.P(r, c)); };
  auto GA = [&](int m, int n) { return l.G(static_cast<float>(s.A(m, n))); };
  auto GB = [&](int m, int n) { return l.G(static_cast<float>(s.B(m, n))); };
  auto W = [&](int r, int c) { return l.L(P(r, c)); };
  for (int j = 0; j < 4; ++j) {
    const int e = 2 * j, o = 2 * j + 1;
    float n, d;
    out[0 + j] = l.F(P(1, e));
    n = GA(1, j) + GA(0, j);
    n = n * W(1, e);
    d = W(2, e) + W(0, e);
    out[4 + j] = n / d;
    n = GB(0, j) + GB(0, j - 1);
    n = n * W(1, e);
    d = W(1, o) + W(1, e - 1);
    out[8 + j] = n / d;
    out[12 + j] = l.F(P(1, o));
    n = GA(0, j + 1) + GA(0, j);
    n = GA(1, j) + n;
    n = GA(1, j + 1) + n;
    n = n * W(1, o);
    d = W(2, e) + W(0, e);
    d = d + W(0, e + 2);
    d = W(2, e + 2) + d;
    out[16 + j] = n / d;
    out[20 + j] = GB(0, j);
    out[24 + j] = l.F(P(0, o));
    n = GA(0, j + 1) + GA(0, j);
    n = n * W(0, o);
    d = W(0, e + 2) + W(0, e);
    out[28 + j] = n / d;
    n = GB(0, j) + GB(-1, j);
    n = n * W(0, o);
    d = W(1, o) + W(-1, o);
    out[32 + j] = n / d;
    out[36 + j] = l.F(P(0, e));
    out[40 + j] = GA(0, j);
    n = GB(-1, j - 1) + GB(-1, j);
    n = n + GB(0, j - 1);
    n = n + GB(0, j);
    n = n * W(0, e);
    d = W(-1, e - 1) + W(-1, o);
    d = d + W(1, e - 1);
    d = d + W(1, o);
    out[44 + j] = n / d;
  }
}

TEST(LoadThreePlaneBlock, MatchesLiteralTranscriptionInBothBuilds) {
  std::mt19937 rng(111);
  const bool sse = platform::DetectCpuFeatures().sse41;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    BlockPlanes planes;
    planes.Fill(rng, iteration % 2 == 1);
    Parameters p;
    if (iteration % 5 == 0) p.floor = Splats{iteration % 10 == 0 ? 0.0f : 0.25f};
    float expected[48], scalarOut[48], sseOut[48];
    Expected(expected, planes, p);
    Load<scalar::Lanes>(scalarOut, planes, p);
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(SameFloat(expected[i], scalarOut[i])) << iteration << " " << i;
    if (!sse) continue;
    Load<sse41::Lanes>(sseOut, planes, p);
    for (int i = 0; i < 48; ++i) ASSERT_TRUE(SameFloat(scalarOut[i], sseOut[i])) << iteration << " " << i;
  }
}

// Read left to right, the diagonal denominator of plane A would be
// ((W(2,2j+2) + W(0,2j+2)) + W(2,2j)) + W(0,2j) and round differently for
// these weights; the stage keeps its own bracketing.
TEST(LoadThreePlaneBlock, DiagonalDenominatorKeepsItsBracketing) {
  BlockPlanes planes;
  for (int i = 0; i < 44; ++i) planes.p0[i] = 5000;
  for (int i = 0; i < 17; ++i) planes.a[i] = planes.b[i] = 100;
  Parameters p;
  p.curve = Splats{1.37f, 0.0f, 0.0f, 1.0f, 0.0f, 70000.0f, 0.0f};  // F(v) = 1.37 v
  p.black = Splats{0.0f};
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(100, 65535);
  auto weight = [](int v) { return static_cast<float>(v) * 1.37f + 0.0f; };
  bool found = false;
  for (int attempt = 0; attempt < 10000 && !found; ++attempt) {
    const int v22 = level(rng), v20 = level(rng), v00 = level(rng), v02 = level(rng);
    const float w22 = weight(v22), w20 = weight(v20), w00 = weight(v00), w02 = weight(v02);
    const float ours = w22 + ((w20 + w00) + w02);
    const float leftToRight = ((w22 + w02) + w20) + w00;
    const Literal l(p);
    const float g = l.G(100.0f);
    const float n = (g + (g + (g + g))) * weight(5000);
    if (n / ours == n / leftToRight) continue;
    found = true;
    planes.P(2, 2) = static_cast<std::uint16_t>(v22);
    planes.P(2, 0) = static_cast<std::uint16_t>(v20);
    planes.P(0, 0) = static_cast<std::uint16_t>(v00);
    planes.P(0, 2) = static_cast<std::uint16_t>(v02);
    float out[48];
    Load<scalar::Lanes>(out, planes, p);
    EXPECT_EQ(out[16], n / ours);
    EXPECT_NE(out[16], n / leftToRight);
  }
  EXPECT_TRUE(found);
}

// A flat block takes every colour difference from its own site's curve
// value.
TEST(LoadThreePlaneBlock, FlatBlock) {
  BlockPlanes planes;
  for (int i = 0; i < 44; ++i) planes.p0[i] = 6000;
  for (int i = 0; i < 17; ++i) {
    planes.a[i] = 700;
    planes.b[i] = -1200;
  }
  const Parameters p;
  const Literal l(p);
  float out[48];
  Load<scalar::Lanes>(out, planes, p);
  for (int g = 0; g < 4; ++g)
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(out[12 * g + j], l.F(6000.0f));
      EXPECT_NEAR(out[12 * g + 4 + j], l.G(700.0f), 1e-3f * std::fabs(l.G(700.0f))) << g;
      EXPECT_NEAR(out[12 * g + 8 + j], l.G(-1200.0f), 1e-3f * std::fabs(l.G(-1200.0f))) << g;
    }
  EXPECT_EQ(out[40], l.G(700.0f));
  EXPECT_EQ(out[20], l.G(-1200.0f));
}

// The guide is max(curved sample - black, floor) with the floor as given:
// a floor below 1 is not raised, and a zero denominator (floor 0 under
// samples at or below black) or a NaN floor gives NaN. Curve 0.5 v,
// differences as they are (every sample 100), black 500; even block
// columns hold `even`, odd ones `odd`.
TEST(LoadThreePlaneBlock, GuideFloorAsGiven) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float floor;
    std::uint16_t even, odd;
    float expected[4][3];  // groups G0..G3: full value, difference A, difference B
  };
  const Case cases[] = {
      // Odd-column guides at the floor: 200 x 0.5 / (1000 + 1000), 200 x 1000 / (0.5 + 0.5).
      {"floor 0.5, odd columns below black", 0.5f, 3000, 200,
       {{1500, 100, 200000}, {100, 0.05f, 100}, {100, 0.05f, 100}, {1500, 100, 200000}}},
      {"floor 0, a flat block below black", 0.0f, 200, 200,
       {{100, nan, nan}, {100, nan, 100}, {100, nan, nan}, {100, 100, nan}}},
      {"floor NaN", nan, 3000, 3000, {{1500, nan, nan}, {1500, nan, 100}, {1500, nan, nan}, {1500, 100, nan}}},
  };
  for (const Case& c : cases) {
    BlockPlanes planes;
    for (int r = -1; r <= 2; ++r)
      for (int column = -1; column <= 9; ++column) planes.P(r, column) = (column + 2) % 2 == 0 ? c.even : c.odd;
    for (int i = 0; i < 17; ++i) planes.a[i] = planes.b[i] = 100;
    Parameters p;
    p.curve = Splats{0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    p.black = Splats{500.0f};
    p.floor = Splats{c.floor};
    test::WithEachLaneSet([&]<class L>(const char* build) {
      float out[48];
      Load<L>(out, planes, p);
      for (int g = 0; g < 4; ++g)
        for (int v = 0; v < 3; ++v)
          for (int j = 0; j < 4; ++j)
            EXPECT_TRUE(SameFloat(out[12 * g + 4 * v + j], c.expected[g][v]))
                << c.name << ", " << build << ", group " << g << " vector " << v << ": " << out[12 * g + 4 * v + j];
    });
  }
}

}  // namespace
}  // namespace kestrix
