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
  const struct {
    std::uint16_t w, h;
  } frames[] = {{4096, 2160}, {1920, 1080}, {2048, 1080}, {1932, 1090}};
  const CropRect requests[] = {{0, 0, 0xFFFF, 0xFFFF}, {100, 50, 1000, 500}, {2048, 8, 2040, 2144},
                               {8, 8, 1024, 600}};
  int accepted = 0;
  for (int mode = 1; mode <= 3; ++mode) {
    // Coding-mode-3 frames carry one partition less than the others.
    const std::uint32_t reduction = mode == 3 ? 1 : 0;
    for (const auto& f : frames) {
      std::vector<std::uint8_t> bits =
          test::FrameHeaderBuilder().CodingMode(mode).Frame(f.w, f.h).TileGrid(1, 1).ResolutionReduction(reduction).Build();
      FrameHeader& header = *reinterpret_cast<FrameHeader*>(bits.data());
      ASSERT_TRUE(FrameHeader::Validate(header, bits.size())) << mode << ", " << f.w << " x " << f.h;
      for (CropRect request : requests) {
        request.width = std::min<std::uint32_t>(request.width, f.w);
        request.height = std::min<std::uint32_t>(request.height, f.h);
        if (request.x >= f.w || request.y >= f.h) continue;
        for (int scale = 0; scale < 4; ++scale) {
          if (scale < static_cast<int>(reduction)) continue;
          const ScaledCrop crop = GetScaledCropRect(header, request, scale - static_cast<int>(reduction));
          if (crop.rect.width == 0 || crop.rect.height == 0) continue;
          if (crop.rect.x + crop.rect.width >= f.w || crop.rect.y + crop.rect.height >= f.h) continue;
          DecodeGeometry g;
          BuildDecodeGeometry(&g, crop.scaleIndex, header, crop.rect);
          if (g.rectWidth < 8) continue;
          const bool expected = !(mode == 1 && crop.scaleIndex == 3);
          accepted += expected;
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
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace kestrix
