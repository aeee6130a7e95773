// Every crop the library makes itself (the scaled crop of a requested
// rectangle, at the decode scale) is one the table-A kernels accept, on
// frames whose size is a multiple of the block and on frames with a partial
// block column or row; crops that end up narrower than 16 pixels are not.
#include <gtest/gtest.h>

#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "jobs/decode_geometry.h"
#include "movie/frame_header.h"
#include "tests/support/frame_header_builder.h"

namespace kestrix {
namespace {

TEST(RowKernelACrops, TheLibrarysCropsPassThePredicate) {
  const struct {
    std::uint16_t w, h;
  } frames[] = {{4096, 2160}, {4100, 2164}, {4104, 2168}, {4111, 2167}, {1920, 1080}, {1928, 1090}, {96, 48}};
  const CropRect requests[] = {{0, 0, 0xFFFF, 0xFFFF}, {0, 0, 4096, 2160}, {100, 50, 1000, 500},
                               {24, 16, 40, 16},      {8, 8, 24, 8},      {1000, 600, 130, 40}};
  int checked = 0, narrow = 0;
  for (const auto& f : frames) {
    std::vector<std::uint8_t> bits = test::FrameHeaderBuilder().CodingMode(0).Frame(f.w, f.h).TileGrid(1, 1).Build();
    FrameHeader& header = *reinterpret_cast<FrameHeader*>(bits.data());
    ASSERT_TRUE(FrameHeader::Validate(header, bits.size()));
    for (CropRect request : requests) {
      request.width = std::min<std::uint32_t>(request.width, f.w);
      request.height = std::min<std::uint32_t>(request.height, f.h);
      for (int scale = 0; scale < 4; ++scale) {
        const ScaledCrop crop = GetScaledCropRect(header, request, scale);
        if (crop.rect.x + crop.rect.width >= f.w || crop.rect.y + crop.rect.height >= f.h) continue;
        DecodeGeometry g;
        BuildDecodeGeometry(&g, crop.scaleIndex, header, crop.rect);
        const std::uint32_t rect[4] = {g.rectX, g.rectY, g.rectWidth, g.rectHeight};
        if (g.rectWidth == 0 || g.rectHeight == 0) continue;
        ++checked;
        narrow += g.rectWidth < 16;
        EXPECT_EQ(RowKernelAAccepts(rect, g.planeWidth, g.planeHeight, crop.scaleIndex != 0), g.rectWidth >= 16)
            << f.w << " x " << f.h << ", scale " << scale << ": {" << rect[0] << ", " << rect[1] << ", " << rect[2]
            << ", " << rect[3] << "} in " << g.planeWidth << " x " << g.planeHeight;
      }
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(narrow, 2);
}

}  // namespace
}  // namespace kestrix
