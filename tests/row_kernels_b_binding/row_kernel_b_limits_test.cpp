// The table-B family's names, and which decodes its kernels take.
#include <gtest/gtest.h>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_limits.h"

namespace kestrix {
namespace {

// The rows fit entry = flags * 9 + format. Entry 54 is 6 * 9 + 0, format RGBAU8 with Saturation
// (2) and Flip (4); entry 1151 is 127 * 9 + 8, BGRAF32 with all seven flags set. A body name is
// the kernel name with another prefix and without Flip, so a flipped kernel and its unflipped twin
// name the same body.
TEST(RowKernelBNames, EntriesNamedByTheirFlagsCallTheBodyWithoutFlip) {
  struct Case {
    int entry;
    const char* kernel;
    const char* body;
  } cases[] = {
      {0, "RowKernelB_RGBAU8_None", "OutputStageB_RGBAU8"},
      {54, "RowKernelB_RGBAU8_Saturation_Flip", "OutputStageB_RGBAU8_Saturation"},
      {71, "RowKernelB_BGRAF32_HR_Saturation_Flip", "OutputStageB_BGRAF32_HR_Saturation"},
      {107, "RowKernelB_BGRAF32_HR_Saturation_Lut3D", "OutputStageB_BGRAF32_HR_Saturation_Lut3D"},
      {121, "RowKernelB_BGRAU16_HR_Flip_Lut3D", "OutputStageB_BGRAU16_HR_Lut3D"},
      {193, "RowKernelB_BGRAU16_HR_Flip_SatComp", "OutputStageB_BGRAU16_HR_SatComp"},
      {429, "RowKernelB_RGBF32_HR_Saturation_Flip_Lut3D_ChromaBlend", "OutputStageB_RGBF32_HR_Saturation_Lut3D_ChromaBlend"},
      {525, "RowKernelB_RGBAU16_Saturation_Lut3D_SatComp_ChromaBlend",
       "OutputStageB_RGBAU16_Saturation_Lut3D_SatComp_ChromaBlend"},
      {617, "RowKernelB_RGBU16Planar_Flip_Scaled", "OutputStageB_RGBU16Planar_Scaled"},
      {719, "RowKernelB_BGRAF32_HR_Saturation_Flip_Lut3D_Scaled", "OutputStageB_BGRAF32_HR_Saturation_Lut3D_Scaled"},
      {1053, "RowKernelB_RGBAU8_HR_Flip_SatComp_ChromaBlend_Scaled", "OutputStageB_RGBAU8_HR_SatComp_ChromaBlend_Scaled"},
      {1151, "RowKernelB_BGRAF32_HR_Saturation_Flip_Lut3D_SatComp_ChromaBlend_Scaled",
       "OutputStageB_BGRAF32_HR_Saturation_Lut3D_SatComp_ChromaBlend_Scaled"},
  };
  for (const Case& c : cases) {
    const RowKernelBDescriptor d = DescribeRowKernelB(c.entry);
    EXPECT_TRUE(d.kernelName == c.kernel) << c.entry << ": " << d.kernelName.text;
    EXPECT_TRUE(d.bodyName == c.body) << c.entry << ": " << d.bodyName.text;
    // Flip has the value 4, and clearing it leaves what selects the body: entry 54 has flags 6 and
    // therefore key 2.
    EXPECT_EQ(d.key, d.flags & ~4);
    // The remainder by 9 is the format, whatever the flags are: 71 and 1151 both leave 8 and must
    // report the same pixel size.
    EXPECT_EQ(d.bytesPerPixel, kRowKernelBBytesPerPixel[c.entry % 9]);
  }
}

// Derives the difference rectangle from the plane rectangle, so the two agree unless a test edits
// the result. diffHeight is a parameter because no single rule gives it: it equals the plane
// height in the mode 3 case, and 135 rows become 68 in the mode 1 eighth-scale case.
DecodeGeometry Geometry(std::uint32_t mode, std::int32_t scale, std::uint32_t planeWidth, std::uint32_t planeHeight,
                        std::uint32_t diffHeight, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                        std::uint32_t h) {
  DecodeGeometry g{};
  g.codingMode = mode;
  g.scaleIndex = scale;
  g.planeWidth = planeWidth;
  g.planeHeight = planeHeight;
  g.diffWidth = planeWidth / 2;
  g.diffHeight = diffHeight;
  g.rectX = x;
  g.rectY = y;
  g.rectWidth = w;
  g.rectHeight = h;
  // Mode 3 at full scale keeps all difference rows: y 8 and h 1064 stay 8 and 1064, where mode 2
  // gets 4 and 532.
  const std::uint32_t dvY = mode == 3 && scale == 0 ? 1 : 2;
  // Integer division drops the remainder, so the 1 by 1 rectangle of the empty case becomes 0 by 0
  // here.
  g.diffRectX = x / 2;
  g.diffRectY = y / dvY;
  g.diffRectWidth = w / 2;
  g.diffRectHeight = h / dvY;
  return g;
}

// The paired cases pin the bottom limit from both sides. Scaled, 2 + 536 = 538 of 540 rows passes
// and 540 fails; unscaled, 2 + 1076 = 1078 of 1080 passes and 1080 fails.
TEST(RowKernelBLimits, AcceptsWhatTheWalkAndTheReadWindowsAllow) {
  struct Case {
    const char* what;
    DecodeGeometry g;
    bool accepted;
  } cases[] = {
      {"mode 2 full-frame crop", Geometry(2, 0, 4096, 2160, 1080, 8, 8, 4080, 2144), true},
      {"mode 3 full scale, rows not halved", Geometry(3, 0, 1920, 1080, 1080, 8, 8, 1904, 1064), true},
      {"mode 1 half scale", Geometry(1, 1, 960, 540, 270, 4, 4, 952, 532), true},
      {"mode 1 eighth scale", Geometry(1, 3, 240, 135, 68, 2, 2, 236, 130), false},
      {"mode 2 eighth scale", Geometry(2, 3, 512, 270, 135, 2, 2, 508, 264), true},
      {"w below 8", Geometry(1, 1, 960, 540, 270, 4, 4, 4, 532), false},
      {"odd height", Geometry(2, 0, 1920, 1080, 540, 2, 2, 1904, 1063), false},
      {"odd x", Geometry(2, 0, 1920, 1080, 540, 3, 2, 1904, 1064), false},
      {"past the stride", Geometry(2, 0, 1920, 1080, 540, 8, 8, 1920, 1064), false},
      {"plane 0 row above the first", Geometry(2, 0, 1920, 1080, 540, 0, 0, 1904, 1064), false},
      {"scaled: row below the last", Geometry(2, 2, 1024, 540, 270, 2, 2, 1014, 538), false},
      {"scaled at the limit", Geometry(2, 2, 1024, 540, 270, 2, 2, 1014, 536), true},
      {"scaled: runs past the planes' last samples", Geometry(2, 2, 1024, 540, 270, 2, 2, 1020, 536), true},
      {"unscaled at the bottom limit", Geometry(2, 0, 1920, 1080, 540, 2, 2, 1904, 1076), true},
      {"unscaled past the bottom limit", Geometry(2, 0, 1920, 1080, 540, 2, 2, 1904, 1078), false},
      {"empty difference rectangle", Geometry(2, 0, 1920, 1080, 540, 2, 2, 1, 1), false},
      {"coding mode 0", Geometry(0, 0, 1920, 1080, 540, 8, 8, 1904, 1064), false},
  };
  for (const Case& c : cases) EXPECT_EQ(RowKernelBAccepts(c.g), c.accepted) << c.what;

  // The helper can't produce rectangles that disagree, so this case and the next change one field
  // afterwards. Here diffRectX goes from 4 to 5 while rectX stays 8.
  DecodeGeometry skewed = Geometry(2, 0, 1920, 1080, 540, 8, 8, 1904, 1064);
  skewed.diffRectX += 1;  // blocks no longer on their difference columns
  EXPECT_FALSE(RowKernelBAccepts(skewed));
  DecodeGeometry divisor = Geometry(2, 0, 1920, 1080, 540, 8, 8, 1904, 1064);
  divisor.diffRectHeight = divisor.rectHeight;  // dvY 1 outside mode 3 at full scale
  EXPECT_FALSE(RowKernelBAccepts(divisor));
}

}  // namespace
}  // namespace kestrix
