// The crops the library makes itself for frames of coding modes 1-3: at
// every scale the full-frame crop and off-centre ones pass the table-B check,
// except at eighth scale in coding mode 1, which the kernels cannot convert.
#include <gtest/gtest.h>

#include <vector>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b_limits.h"
#include "jobs/decode_geometry.h"
#include "movie/frame_header.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

TEST(RowKernelBCrops, TheLibrarysCropsPassTheCheckButModeOneAtEighth) {
  // 1932 x 1090 is the size whose planes are narrower than the frame, 1920 samples at full scale.
  const struct {
    std::uint16_t w, h;
  } frames[] = {{4096, 2160}, {1920, 1080}, {2048, 1080}, {1932, 1090}};
  // The first request is clamped to the whole frame below. The third starts at column 2048, so of
  // these frames only the one 4096 wide uses it.
  const CropRect requests[] = {{0, 0, 0xFFFF, 0xFFFF}, {100, 50, 1000, 500}, {2048, 8, 2040, 2144},
                               {8, 8, 1024, 600}};
  int accepted = 0;
  bool fullFrameChecked[4][4] = {};  // [mode][scale]
  for (int mode = 1; mode <= 3; ++mode) {
    // Coding-mode-3 frames carry one partition less than the others.
    const std::uint32_t reduction = mode == 3 ? 1 : 0;
    for (const auto& f : frames) {
      std::vector<std::uint8_t> bits =
          test::FrameHeaderBuilder().CodingMode(mode).Frame(f.w, f.h).TileGrid(1, 1).ResolutionReduction(reduction).Build();
      // The header is a view into bits, not a copy, so bits has to outlive each use of it.
      FrameHeader& header = *reinterpret_cast<FrameHeader*>(bits.data());
      ASSERT_TRUE(FrameHeader::Validate(header, bits.size())) << mode << ", " << f.w << " x " << f.h;
      for (CropRect request : requests) {
        request.width = std::min<std::uint32_t>(request.width, f.w);
        request.height = std::min<std::uint32_t>(request.height, f.h);
        if (request.x >= f.w || request.y >= f.h) continue;
        for (int scale = 0; scale < 4; ++scale) {
          // Scales count from full resolution here, while GetScaledCropRect counts from the
          // resolution the frame carries. For coding mode 3, scale 0 is left out and scale 1 is
          // passed as 0.
          if (scale < static_cast<int>(reduction)) continue;
          const ScaledCrop crop = GetScaledCropRect(header, request, scale - static_cast<int>(reduction));
          if (crop.rect.width == 0 || crop.rect.height == 0) continue;
          // Crops that reach or pass the right or bottom edge of the frame are left out, also
          // those that end exactly on it.
          if (crop.rect.x + crop.rect.width >= f.w || crop.rect.y + crop.rect.height >= f.h) continue;
          DecodeGeometry g;
          BuildDecodeGeometry(&g, crop.scaleIndex, header, crop.rect);
          // Narrower rectangles are refused for their width alone, which would upset the
          // expectation below; the next test has such a case, 4 wide.
          if (g.rectWidth < 8) continue;
          const bool expected = !(mode == 1 && crop.scaleIndex == 3);
          accepted += expected;
          // Indexed by the scale the crop reports, which includes the resolution reduction. Only
          // the first request starts at {0, 0}, so the others cannot set this.
          if (request.x == 0 && request.y == 0) fullFrameChecked[mode][crop.scaleIndex] = true;
          EXPECT_EQ(RowKernelBAccepts(g), expected)
              << "mode " << mode << ", " << f.w << " x " << f.h << ", scale " << crop.scaleIndex << ": {"
              << g.rectX << ", " << g.rectY << ", " << g.rectWidth << ", " << g.rectHeight << "} in "
              << g.planeWidth << " x " << g.planeHeight << ", difference {" << g.diffRectX << ", " << g.diffRectY
              << ", " << g.diffRectWidth << ", " << g.diffRectHeight << "} in " << g.diffWidth << " x "
              << g.diffHeight;
        }
      }
    }
  }
  // The loops above skip many combinations. This count and the flags below fail the test if the
  // skips ever leave too little checked.
  EXPECT_GT(accepted, 100);
  // Coding mode 3 starts at scale 1, the first that its frames carry. Mode 1 at scale 3 is
  // demanded too: there the refusal was checked.
  for (int mode = 1; mode <= 3; ++mode)
    for (int scale = mode == 3 ? 1 : 0; scale < 4; ++scale)
      EXPECT_TRUE(fullFrameChecked[mode][scale]) << "the full-frame crop of mode " << mode << " at scale " << scale;
}

// Rectangles the walk or the bodies' read windows cannot take, on real
// frames, next to the largest ones they can.
TEST(RowKernelBCrops, RefusesWhatTheWalkOrTheReadWindowsCannotTake) {
  // Most cases break one condition and keep the rest valid. In the 1932-wide frame the crop from 8
  // to 8 + 1920 = 1928 passes the planes' 1920 columns, while 8 + 1904 = 1912 stays inside. A new
  // case should likewise differ from an accepted one in a single respect.
  const struct Case {
    const char* what;
    std::uint32_t mode;
    std::uint16_t w, h;
    // Counted from full resolution and handed to BuildDecodeGeometry as it stands, unlike the
    // relative scale of GetScaledCropRect.
    std::int32_t scale;
    CropRect rect;  // at full resolution
    bool accepted;
  } cases[] = {
      {"an 8-pixel crop at half scale: 4 wide", 1, 1920, 1080, 1, {8, 8, 8, 1064}, false},
      {"coding mode 1 at eighth scale", 1, 1920, 1080, 3, {8, 8, 1904, 1064}, false},
      {"odd x", 2, 1920, 1080, 0, {3, 2, 1904, 1064}, false},
      {"odd width", 2, 1920, 1080, 0, {2, 2, 1903, 1064}, false},
      {"columns the planes lack: 1932 wide, planes 1920", 1, 1932, 1090, 0, {8, 8, 1920, 1064}, false},
      {"1932 wide, inside the planes", 1, 1932, 1090, 0, {8, 8, 1904, 1064}, true},
      {"eighth scale: a row below the planes", 2, 4096, 2160, 3, {12, 12, 3048, 2148}, false},
      {"eighth scale: the last rows of the planes", 2, 4096, 2160, 3, {12, 12, 3048, 2136}, true},
      {"the planes' pitch is half the stride off centre", 1, 4096, 2160, 0, {2048, 8, 2040, 2144}, true},
  };
  for (const Case& c : cases) {
    const std::uint32_t reduction = c.mode == 3 ? 1 : 0;
    std::vector<std::uint8_t> bits = test::FrameHeaderBuilder()
                                         .CodingMode(c.mode)
                                         .Frame(c.w, c.h)
                                         .TileGrid(1, 1)
                                         .ResolutionReduction(reduction)
                                         .Build();
    FrameHeader& header = *reinterpret_cast<FrameHeader*>(bits.data());
    ASSERT_TRUE(FrameHeader::Validate(header, bits.size())) << c.what;
    DecodeGeometry g;
    // The rectangle skips GetScaledCropRect, so odd positions and sizes reach the check as written
    // in the table.
    BuildDecodeGeometry(&g, c.scale, header, c.rect);
    EXPECT_EQ(RowKernelBAccepts(g), c.accepted)
        << c.what << ": {" << g.rectX << ", " << g.rectY << ", " << g.rectWidth << ", " << g.rectHeight << "} planes "
        << g.planeWidth << " x " << g.planeHeight << ", difference {" << g.diffRectX << ", " << g.diffRectY << ", "
        << g.diffRectWidth << ", " << g.diffRectHeight << "} in " << g.diffWidth << " x " << g.diffHeight;
  }
}

}  // namespace
}  // namespace kestrix
