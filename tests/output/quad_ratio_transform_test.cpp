#include "isa/output/quad_ratio_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "../isa/isa_test_support.h"
#include "table_b_stage_fixtures.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using testing::SameFloat;
using testing::Splats;

struct Neighbourhood {
  float sites[16], tl[16], tr[16], bl[16], br[16];
  // Sets lane `lane` of one quad's four samples (sample order).
  static void SetQuad(float* quad, int lane, float s0, float s1, float s2, float s3) {
    quad[lane] = s0;
    quad[4 + lane] = s1;
    quad[8 + lane] = s2;
    quad[12 + lane] = s3;
  }
  // The same neighbourhood in every lane: quads in sample order, the four
  // site values in site order.
  static Neighbourhood InEveryLane(const float* tl, const float* tr, const float* bl, const float* br,
                                   const float* sites) {
    Neighbourhood h{};
    for (int lane = 0; lane < 4; ++lane) {
      SetQuad(h.tl, lane, tl[0], tl[1], tl[2], tl[3]);
      SetQuad(h.tr, lane, tr[0], tr[1], tr[2], tr[3]);
      SetQuad(h.bl, lane, bl[0], bl[1], bl[2], bl[3]);
      SetQuad(h.br, lane, br[0], br[1], br[2], br[3]);
      for (int s = 0; s < 4; ++s) h.sites[4 * s + lane] = sites[s];
    }
    return h;
  }
};

template <class Lanes>
void Apply(float* result, const Neighbourhood& n, const Splats& floor, const Splats& black, const Splats& params) {
  QuadRatioTransform::Apply<Lanes>(result, n.sites, n.tl, n.tr, n.bl, n.br, floor.as<Float4>(), black.as<Float4>(),
                                   params.as<QuadRatioParams>());
}

// The two examples worked through by hand: each inner sample from its own
// quad's site, and coding mode 2's plane-A set at half scale.
TEST(QuadRatioTransform, WorkedExamples) {
  struct Case {
    const char* name;
    float matrix[16];
    float weights[4];
    float black, floor;
    float tl[4], tr[4], bl[4], br[4];
    float sites[4];
    float expected[4];
  };
  const Case cases[] = {
      {"own site", {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 1}, 10, 1,
       {110, 120, 130, 140}, {210, 220, 230, 240}, {310, 320, 330, 340}, {410, 420, 430, 440},
       {33, 86, 69, 52}, {32, 86, 60.000004f, 44}},
      {"mode 2 half scale, plane A",  // each weight the float nearest k / 144
       {35 / 144.0f, 25 / 144.0f, 35 / 144.0f, 49 / 144.0f, 5 / 144.0f, 55 / 144.0f, 77 / 144.0f, 7 / 144.0f, 77 / 144.0f, 55 / 144.0f, 5 / 144.0f, 7 / 144.0f, 11 / 144.0f, 121 / 144.0f,
        11 / 144.0f, 1 / 144.0f},
       {20 / 144.0f, 4 / 144.0f, 20 / 144.0f, 100 / 144.0f}, 0, 0,
       {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000},
       {50, 50, 50, 50}, {50.000004f, 49.999996f, 50, 50}},
  };
  for (const Case& c : cases) {
    Splats params(20);
    for (int i = 0; i < 16; ++i) params.Set(i, c.matrix[i]);
    for (int i = 0; i < 4; ++i) params.Set(16 + i, c.weights[i]);
    const Neighbourhood h = Neighbourhood::InEveryLane(c.tl, c.tr, c.bl, c.br, c.sites);
    float result[16];
    Apply<scalar::Lanes>(result, h, Splats{c.floor}, Splats{c.black}, params);
    for (int k = 0; k < 4; ++k)
      for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(result[4 * k + lane], c.expected[k]) << c.name << " vector " << k;
  }
}

// The floor is taken as given, also below 1 (0.5, 0, -3 and NaN): x =
// max(floor, sample - black) with the floor first, so a NaN floor leaves the
// sample less black. A zero denominator is not guarded: an all-zero block,
// or a floor of 0 under samples at or below black, gives NaN or infinity.
// Each inner sample takes its own quad's site; a quad's brightness is its
// clamped top-left sample (sample 3); black 10; lanes alike.
TEST(QuadRatioTransform, FloorAsGivenAndUnguardedDenominators) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float floor;
    bool zeroParams;
    float tl[4], tr[4], bl[4], br[4];  // sample order
    float expected[4];                 // site order: BL, BR, TR, TL inner samples
  };
  const Case cases[] = {
      // TL inner (sample 1) below black is scaled from the floor: 52 / 130 x 0.5;
      // TR's brightness below black is the floor: 69 / 0.5 x 200.
      {"floor 0.5", 0.5f, false, {110, 5, 130, 140}, {210, 220, 230, 5}, {310, 320, 330, 340},
       {410, 420, 430, 440}, {33.0f / 330.0f * 320.0f, 86.0f / 430.0f * 430.0f, 138.0f * 200.0f, 0.2f}},
      // Brightness 0: 69 / 0 x 200 under a bright inner sample, 52 / 0 x 0 under a dark one.
      {"floor 0", 0.0f, false, {110, 5, 130, 10}, {210, 220, 230, 10}, {310, 320, 330, 340},
       {410, 420, 430, 440}, {33.0f / 330.0f * 320.0f, 86.0f / 430.0f * 430.0f, inf, nan}},
      // Below black and no floor: -5 and -7 pass on.
      {"floor NaN", nan, false, {110, 5, 130, 140}, {210, 220, 230, 3}, {310, 320, 330, 340},
       {410, 420, 430, 440}, {33.0f / 330.0f * 320.0f, 86.0f / 430.0f * 430.0f, 69.0f / -7.0f * 200.0f,
                              52.0f / 130.0f * -5.0f}},
      {"floor -3", -3.0f, false, {110, 5, 130, 140}, {210, 220, 230, 3}, {310, 320, 330, 340},
       {410, 420, 430, 440}, {33.0f / 330.0f * 320.0f, 86.0f / 430.0f * 430.0f, 69.0f / -3.0f * 200.0f,
                              52.0f / 130.0f * -3.0f}},
      {"all-zero block", 1.0f, true, {110, 120, 130, 140}, {210, 220, 230, 240}, {310, 320, 330, 340},
       {410, 420, 430, 440}, {nan, nan, nan, nan}},
  };
  for (const Case& c : cases) {
    Splats params(20);
    if (!c.zeroParams) {
      const float rows[16] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0};
      for (int i = 0; i < 16; ++i) params.Set(i, rows[i]);
      params.Set(19, 1.0f);
    }
    const float sites[4] = {33, 86, 69, 52};
    const Neighbourhood h = Neighbourhood::InEveryLane(c.tl, c.tr, c.bl, c.br, sites);
    test::WithEachLaneSet([&]<class L>(const char* build) {
      float result[16];
      Apply<L>(result, h, Splats{c.floor}, Splats{10.0f}, params);
      for (int k = 0; k < 4; ++k)
        for (int lane = 0; lane < 4; ++lane)
          EXPECT_TRUE(SameFloat(result[4 * k + lane], c.expected[k]))
              << c.name << ", " << build << ", vector " << k << ": " << result[4 * k + lane];
    });
  }
}

TEST(QuadRatioTransform, ScalarMatchesSse41) {
  KX_SKIP_WITHOUT_SSE41();
  std::mt19937 rng(208);
  std::uniform_real_distribution<float> weight(-0.25f, 1.0f);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    Splats params(20);
    for (int i = 0; i < 20; ++i) params.Set(i, iteration % 7 == 0 ? testing::RandomLevel(rng) : weight(rng));
    Neighbourhood h;
    for (float* q : {h.sites, h.tl, h.tr, h.bl, h.br})
      for (int i = 0; i < 16; ++i) q[i] = testing::RandomLevel(rng);
    const Splats floor{iteration % 3 == 0 ? testing::RandomLevel(rng) : 1.0f};
    const Splats black{std::uniform_real_distribution<float>(0.0f, 4000.0f)(rng)};
    float a[16], b[16];
    Apply<scalar::Lanes>(a, h, floor, black, params);
    Apply<sse41::Lanes>(b, h, floor, black, params);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(SameFloat(a[i], b[i])) << iteration << " element " << i;
  }
}

}  // namespace
}  // namespace kestrix
