// Whole bodies on non-finite and edge values, in the scalar reference and
// every vector build: colour differences that are not finite reach the
// colour conversion as they are, and zero denominators of both input
// stages are not guarded.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "output_stage_b_frame.h"
#include "isa/output/output_formats.h"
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

}  // namespace
}  // namespace kestrix
