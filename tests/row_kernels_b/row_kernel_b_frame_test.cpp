// Decoded pictures: frames of coding modes 1-3 from the test encoder,
// decoded tile by tile at each scale the kernels take, converted over the
// library's own off-centre crops through kernels of each option and of all
// together, with the record the library builds. Scalar and SSE 4.1 agree,
// bands cut at random and run in random order equal one call, Flip mirrors
// the rows and nothing else, and no float output is NaN or infinite (coding
// mode 1 below full resolution included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "jobs/frame_processing_constants_builder.h"
#include "row_kernel_b_fixtures.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix::row_kernel_b_test {
namespace {

using row_kernel_a_test::FirstDifference;
using row_kernel_a_test::HasSse41;
using row_kernel_a_test::ImageBytes;
using row_kernel_a_test::kSanitized;
using row_kernel_a_test::Lattice;
using row_kernel_a_test::TypicalColourSetup;

bool AllFinite(const std::vector<std::uint8_t>& image) {
  for (std::size_t i = 0; i + 4 <= image.size(); i += 4) {
    float v;
    std::memcpy(&v, image.data() + i, 4);
    if (!std::isfinite(v)) return false;
  }
  return true;
}

TEST(RowKernelBFrames, DecodedFramesConvertAtEveryAcceptedScale) {
  if (!HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  const auto setup = TypicalColourSetup();
  std::mt19937 random(99);
  const int optionSets[] = {0, kRowKernelHighlightRecovery, kRowKernelSaturation, kRowKernelLut3D, kRowKernelSatComp,
                            kRowKernelChromaBlend,
                            kRowKernelHighlightRecovery | kRowKernelSaturation | kRowKernelLut3D | kRowKernelSatComp |
                                kRowKernelChromaBlend};
  const int columns[] = {0, 5, 8};  // RGBAU8, RGBU16Planar, BGRAF32
  int converted = 0;
  for (int mode = 1; mode <= 3; ++mode) {
    const test::MacroblockSize mb = test::MacroblockSizeOf(mode);
    const int across = 8, down = 6;
    const std::uint16_t width = static_cast<std::uint16_t>(across * mb.width);
    const std::uint16_t height = static_cast<std::uint16_t>(down * mb.height);
    // Coding mode 3 frames carry one partition less: no full scale.
    const std::uint32_t reduction = mode == 3 ? 1 : 0;
    test::FrameHeaderBuilder builder;
    builder.Quantiser(3);
    const std::vector<std::uint8_t> frame = test::EncodePartitionedFrame(
        builder, mode, width, height, SmoothLevels(mode, across, down, 5u + mode), 2, 2, 0, reduction);
    const std::uint32_t shift = reduction;
    const CropRect request{std::uint32_t{mb.width} >> shift, std::uint32_t{mb.height} >> shift,
                           (width - 3u * mb.width) >> shift, (height - 2u * mb.height) >> shift};
    for (int scale = static_cast<int>(reduction); scale < 4; ++scale) {
      if (mode == 1 && scale == 3) continue;  // refused: see the crop test
      const Decoded d = DecodeFrame(frame, scale, request);
      const DecodeGeometry& g = d.geometry;
      ASSERT_TRUE(RowKernelBAccepts(g)) << "mode " << mode << ", scale " << scale;
      for (int options : optionSets) {
        for (int column : columns) {
          const int flags = options | (scale != 0 ? static_cast<int>(kRowKernelScaled) : 0);
          const std::uint32_t n = (flags & kRowKernelLut3D) != 0 ? 17 : 0;
          const std::vector<float> lattice = Lattice(n, random);
          const float* l = n ? lattice.data() : nullptr;
          auto rec = std::make_unique<FrameProcessingConstants>();
          BuildFrameProcessingConstants(rec.get(), *setup, g, kResourceFormatCodes[column], n, false);
          SCOPED_TRACE(DescribeRowKernelB(flags * 9 + column).kernelName.text);
          SCOPED_TRACE("mode " + std::to_string(mode) + ", scale " + std::to_string(scale));

          const std::size_t bytes = ImageBytes(column, g.rectWidth, g.rectHeight);
          std::vector<std::uint8_t> whole(bytes), reference(bytes), banded(bytes), flipped(bytes);
          const BandB all{static_cast<std::uint16_t>(g.rectY), static_cast<std::uint16_t>(g.rectHeight)};
          RunBandB(sse41::RowKernelTableB[flags * 9 + column], whole.data(), *rec, d.planes, g, all, l, n);
          RunBandB(scalar::RowKernelTableB[flags * 9 + column], reference.data(), *rec, d.planes, g, all, l, n);
          ASSERT_EQ(FirstDifference(column, whole.data(), reference.data(), bytes), -1);
          for (const BandB band : RandomEvenBands(g.rectY, g.rectHeight, random))
            RunBandB(sse41::RowKernelTableB[flags * 9 + column], banded.data(), *rec, d.planes, g, band, l, n);
          ASSERT_EQ(FirstDifference(column, whole.data(), banded.data(), bytes), -1);
          RunBandB(sse41::RowKernelTableB[(flags | kRowKernelFlip) * 9 + column], flipped.data(), *rec, d.planes, g,
                   all, l, n);
          const std::size_t rowBytes = std::size_t{g.rectWidth} * kRowKernelBBytesPerPixel[column];
          for (std::size_t start = 0; start < bytes; start += rowBytes * g.rectHeight) {
            for (std::uint32_t r = 0; r < g.rectHeight; ++r) {
              ASSERT_EQ(std::memcmp(whole.data() + start + r * rowBytes,
                                    flipped.data() + start + (g.rectHeight - 1 - r) * rowBytes, rowBytes),
                        0)
                  << "row " << r;
            }
          }
          if (column == 8) {
            EXPECT_TRUE(AllFinite(whole));
          }
          ++converted;
        }
      }
      if (kSanitized) break;
    }
  }
  EXPECT_GT(converted, 50);
}

}  // namespace
}  // namespace kestrix::row_kernel_b_test
