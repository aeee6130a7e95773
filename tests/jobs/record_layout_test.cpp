/*
 * Checks from one table of cases that a nonzero desaturation turns the curve on, and that the
 * output table holds floats when the curve is on, a 3D LUT is set or the output format is a float
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "jobs/decode_geometry.h"
#include "jobs/decode_job_state.h"
#include "jobs/decode_scheduler.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/job_buffers.h"
#include "jobs/tile_context.h"

namespace kestrix {
namespace {

TEST(FrameProcessingConstantsTest, CurveFlagAndTableTypeAgree) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    // Only zero or not matters, not the sign: -0.33333334 turns the curve on as 0.1 does, while
    // -0.0 compares equal to zero and leaves it off.
    float desaturation;
    uint32_t lut3dSize;
    uint32_t format;
    bool curve;
    bool floatTable;
  };
  // Each row expecting a float table has just one reason for it, so no condition can hide the loss
  // of another.
  const Case cases[] = {
      {0.0f, 0, 0x72676261u, false, false},    // RGBAU8
      {-0.0f, 0, 0x3136616Cu, false, false},   // RGBAU16
      {nan, 0, 0x72676261u, false, false},     // a NaN saturation counts as none
      {0.1f, 0, 0x72676261u, true, true},
      {-0.33333334f, 0, 0x3136706Cu, true, true},
      {0.0f, 33, 0x62677261u, false, true},    // a 3D LUT reads floats
      {0.0f, 0, 0x66333273u, false, true},     // RGBF32
      {0.0f, 0, 0x66333270u, false, true},     // RGBF32Planar
      {0.0f, 0, 0x66333261u, false, true},     // BGRAF32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desaturation);
    EXPECT_EQ(CurveFlag(c.desaturation), c.curve);
    EXPECT_EQ(OutputTableIsFloat(c.desaturation, c.lut3dSize, c.format), c.floatTable);
  }
}

}  // namespace
}  // namespace kestrix
