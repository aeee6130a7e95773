// Whole bodies on non-finite and edge values, in the scalar reference and
// every vector build: colour differences that are not finite reach the
// colour conversion as they are, zero denominators of both input stages are
// not guarded, and non-finite 3D LUT entries of the sampled tetrahedron
// reach the stores, which stay inside the block.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/output/output_formats.h"
#include "output_stage_b_frame.h"
#include "tests/support/vector_builds.h"

namespace kestrix {
namespace {

using namespace testing;
namespace flags = output_stage_b_flags;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Channels of a probe frame whose plane 0 is flat at 2000 (curved 1000): a
// channel of 1000 stores 500, one of 65535 (a NaN at the colour conversion)
// stores the table's last interpolated entry, 32766.
TEST(OutputStageBEdgeValues, NonFiniteDifferencesAndZeroDenominators) {
  struct Case {
    const char* name;
    bool full, scaled;  // keys 0 and 64
    void (*change)(FrameProcessingConstants&);
    float expected[3];
  };
  const Case cases[] = {
      {"finite", true, true, [](FrameProcessingConstants&) {}, {500, 500, 500}},
      // Differences -inf: R and B are inf - inf, G is +inf.
      {"p6 +inf", true, true, [](FrameProcessingConstants& r) { r.blackAtReference = kInf; },
       {32766, 32766, 32766}},
      // Differences +inf: R and B are NaN, G is -inf, held at 0.
      {"p6 -inf", true, true, [](FrameProcessingConstants& r) { r.blackAtReference = -kInf; }, {32766, 0, 32766}},
      {"p6 NaN", true, true, [](FrameProcessingConstants& r) { r.blackAtReference = kNaN; },
       {32766, 32766, 32766}},
      {"all-zero quad weights", false, true,
       [](FrameProcessingConstants& r) {
         for (float& w : r.chromaWeights) w = 0.0f;
       },
       {32766, 32766, 32766}},
      // Every guide and brightness 0: differences 0 / 0.
      {"floor 0 under a block below black", true, true,
       [](FrameProcessingConstants& r) {
         r.stageCode = 0.0f;
         r.inputBlackLevel = 4000.0f;
       },
       {32766, 32766, 32766}},
  };
  for (const Case& c : cases)
    for (std::uint32_t key : {0u, 64u}) {
      if (!(key ? c.scaled : c.full)) continue;
      ProbeFrame frame;
      for (auto& v : frame.planes.p0) v = 2000;
      c.change(frame.harness.record());
      test::WithEachLaneSet([&]<class L>(const char* build) {
        OutputBlock out(kColumnRGBF32);
        frame.Run<L>(key, out);
        for (int r = 0; r < 2; ++r)
          for (int j = 0; j < 8; ++j) {
            float pixel[3];
            std::memcpy(pixel, out.Row(r) + 12 * j, 12);
            for (int k = 0; k < 3; ++k)
              EXPECT_EQ(pixel[k], c.expected[k])
                  << c.name << ", key " << key << ", " << build << ", row " << r << " pixel " << j << " channel " << k;
          }
      });
    }
}

// The 3D LUT path of a probe frame whose plane 0 is 0: the lattice is sampled
// at (0, 0, 0) with weights 1, 0, 0, 0 on (0,0,0), (0,1,0), (0,1,1), (1,1,1),
// and a non-finite entry of a vertex of weight 0 makes its channel NaN,
// stored as 0.
TEST(OutputStageBEdgeValues, NonFiniteLatticeEntriesOfWeightZero) {
  struct Case {
    const char* name;
    int entry, channel;
    float stored;
    std::uint8_t expected[3];
  };
  const Case cases[] = {
      {"finite", 2, 0, 0.5f, {51, 102, 153}},
      {"NaN red at (0,1,0)", 2, 0, kNaN, {0, 102, 153}},
      {"+inf green at (1,1,1)", 7, 1, kInf, {51, 0, 153}},
      {"-inf blue at (0,1,1)", 3, 2, -kInf, {51, 102, 0}},
  };
  for (const Case& c : cases)
    for (std::uint32_t key : {flags::kLut3D, flags::kLut3D | flags::kScaled}) {
      ProbeFrame frame;
      for (auto& v : frame.planes.p0) v = 0;
      std::vector<float> lattice(3 * 8, 0.5f);
      lattice[0] = 0.2f;
      lattice[1] = 0.4f;
      lattice[2] = 0.6f;
      lattice[3 * c.entry + c.channel] = c.stored;
      frame.harness.lut3d = lattice.data();
      frame.harness.lut3dSize = 2;
      test::WithEachLaneSet([&]<class L>(const char* build) {
        OutputBlock out(kColumnRGBAU8);
        frame.Run<L>(key, out);
        for (int r = 0; r < 2; ++r)
          for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 3; ++k)
              EXPECT_EQ(out.Row(r)[4 * j + k], c.expected[k])
                  << c.name << ", key " << key << ", " << build << ", row " << r << " pixel " << j << " channel " << k;
      });
    }
}

// A lattice made only of NaN, infinities and huge values: every format's
// stores stay inside the block, and the builds agree with the scalar bodies.
TEST(OutputStageBEdgeValues, NonFiniteLatticesWriteOnlyTheBlock) {
  const float hostile[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.5f};
  std::mt19937 rng(7205);
  for (std::uint32_t key : {8u, 10u, 57u, 72u, 122u})
    for (int column = 0; column < kOutputColumnCount; ++column)
      for (std::uint32_t n : {1u, 2u, 5u}) {
        BodyHarness h;
        FillPlausibleRecord(h.record(), key, column, rng);
        Planes planes;
        planes.Fill(rng, true);
        planes.Attach(h);
        std::vector<float> lattice(3 * n * n * n);
        for (float& v : lattice) v = hostile[rng() % 6];
        h.lut3d = lattice.data();
        h.lut3dSize = n;
        OutputBlock reference(column);
        h.planeSize = reference.PlaneSize();
        const OutputStageBContext* ctx = h.Build();
        const Positions at = Positions::Random(rng, (key & flags::kScaled) != 0);
        test::WithEachLaneSet([&]<class L>(const char* build) {
          OutputBlock out(column);
          OutputStageBFor<L>(key, static_cast<std::uint32_t>(column))(ctx, out.Row(0), out.Row(1), at.blockPos,
                                                                      at.posFull, at.posDiff);
          EXPECT_TRUE(out.GuardsIntact()) << "key " << key << ", column " << column << ", N " << n << ", " << build;
          if (std::strcmp(build, "scalar") == 0)
            reference = out;
          else
            EXPECT_TRUE(out.SamePixels(reference))
                << "key " << key << ", column " << column << ", N " << n << ", " << build;
        });
      }
}

}  // namespace
}  // namespace kestrix
