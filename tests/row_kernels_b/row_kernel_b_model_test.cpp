// End to end against a double-precision model: frames of coding modes 1-3
// from the test encoder, decoded tile by tile at every scale the kernels
// take, converted over off-centre crops through kernels of each option and
// of all of them together, upright and flipped, with the record the library
// builds; every pixel follows the model of the bodies on the decoded planes.
// Float formats agree within 1e-4 (of a 0-1 output), integer formats within
// one code. Coding mode 1 below full resolution never turns white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "jobs/frame_processing_constants_builder.h"
#include "row_kernel_b_fixtures.h"
#include "row_kernel_b_model.h"
#include "tests/support/colour_stage_model.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/image_encoder.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix::row_kernel_b_test {
namespace {

using row_kernel_a_test::HasSse41;
using row_kernel_a_test::ImageBytes;
using row_kernel_a_test::kSanitized;
using row_kernel_a_test::TypicalColourSetup;

// The option fields the colour set-up leaves for the selector to decide,
// set to working values, and an output table of the type the path reads.
void SetOptionFields(FrameProcessingConstants& r, int key, int column) {
  // A table position is the channel value times this scale. At 0.5, 65535 lands on 32767.5, the
  // end of the 32768 entries; highlight recovery skips the model's 65535 cap, and 0.0625 stretches
  // the table to 524272.
  r.curveIndexScale = (key & kRowKernelHighlightRecovery) != 0 ? 0.0625f : 0.5f;
  r.desaturation = (key & kRowKernelSaturation) != 0 ? (1.0f - 1.4f) * 0.33333334f : 0.0f;
  // The model copies these four bytes into a float, so zero bits start the ramp at the black
  // level. With the values below, the blend weight is 0.5 at level 0, 0.25 at level 25 and 0 from
  // level 50 up.
  r.reserved396 = 0;
  r.chromaBlendFloor = 0.02f;
  r.chromaBlendHalf = 0.5f;
  r.chromaBlendMinusHalf = -0.5f;
  r.chromaBlendBlueWeight = 0.2f;
  r.chromaBlendRedWeight = 0.3f;
  // Slope and knee give a line through (0.3, 0.3) and (1, 0.6): 0.4286 * 0.3 + 0.1714 = 0.3, and
  // 0.4286 + 0.1714 = 0.6.
  const float threshold = 0.3f, target = 0.6f;
  r.satCompScale = 1.0f / 120000.0f;
  r.satCompBias = 0.1f;
  r.satCompSlope = (target - threshold) / (1 - threshold);
  r.satCompKnee = (1 - r.satCompSlope) * threshold;
  r.satCompInvLimit = 1 / (1 - target);
  r.satCompThreshold = threshold;
  // Half the matrix plus half the identity. Each row holds two factors, for the differences from
  // channel 2, so entries 0 and 3 are the diagonal and the last row gets nothing added.
  for (int i = 0; i < 6; ++i) r.compressedMatrix[i] = 0.5f * r.matrix[i] + (i == 0 || i == 3 ? 0.5f : 0.0f);
  // Saturation and the 3D LUT work on float table values even when the store is integer, so the
  // option bits outrank the column here.
  const bool floatTable = (key & (kRowKernelSaturation | kRowKernelLut3D)) != 0 || column >= 6;
  for (int i = 0; i < 32768; ++i) {
    const double x = i / 32767.0;
    // Rises from 0.05 to 0.95, steepest at the start: the first two 16-bit entries lie about 272
    // codes apart, so a one-code tolerance cannot absorb a neighbouring index there.
    const double v = 0.05 + 0.75 * std::sqrt(x) + 0.15 * x;
    if (floatTable) {
      r.outputTable.f32[i] = static_cast<float>(v);
    } else if (column <= 1) {
      r.outputTable.u8[i] = static_cast<std::uint8_t>(std::min(v, 1.0) * 255 + 0.5);
    } else {
      r.outputTable.u16[i] = static_cast<std::uint16_t>(std::min(v, 1.0) * 65535 + 0.5);
    }
  }
}

TEST(RowKernelBModel, DecodedFramesFollowTheModelAtEveryAcceptedScale) {
  if (!HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  const auto setup = TypicalColourSetup();
  const int all = kRowKernelHighlightRecovery | kRowKernelSaturation | kRowKernelLut3D | kRowKernelSatComp |
                  kRowKernelChromaBlend;
  const int optionSets[] = {0, kRowKernelHighlightRecovery, kRowKernelSaturation, kRowKernelLut3D, kRowKernelSatComp,
                            kRowKernelChromaBlend, all};
  const int columns[] = {0, 5, 8};  // RGBAU8, RGBU16Planar, BGRAF32
  constexpr std::uint32_t kLatticeSize = 17;
  // Linear interpolation reproduces an affine function apart from rounding, so the model needs
  // neither the lattice nor its size.
  const std::vector<float> lattice = test::AffineLattice(kLatticeSize);
  std::size_t compared = 0, skipped = 0;
  for (int mode = 1; mode <= 3; ++mode) {
    const test::MacroblockSize mb = test::MacroblockSizeOf(mode);
    const int across = 8, down = 6;
    const std::uint16_t width = static_cast<std::uint16_t>(across * mb.width);
    const std::uint16_t height = static_cast<std::uint16_t>(down * mb.height);
    const std::uint32_t reduction = mode == 3 ? 1 : 0;  // coding mode 3 has no full scale
    test::FrameHeaderBuilder builder;
    builder.Quantiser(3);
    const std::vector<std::uint8_t> frame = test::EncodePartitionedFrame(
        builder, mode, width, height, SmoothLevels(mode, across, down, 11u + mode, -1000), 2, 2, 0, reduction);
    // Spans 5 x 4 of the 8 x 6 macroblocks, leaving one on the left, above and below and two on
    // the right. The interpolation reads samples outside the rectangle, such as X - 1 and Y - 1,
    // and needs that margin.
    const CropRect request{std::uint32_t{mb.width} >> reduction, std::uint32_t{mb.height} >> reduction,
                           (width - 3u * mb.width) >> reduction, (height - 2u * mb.height) >> reduction};
    for (int scale = static_cast<int>(reduction); scale < 4; ++scale) {
      if (mode == 1 && scale == 3) continue;  // refused by the check
      const Decoded d = DecodeFrame(frame, scale, request);
      const DecodeGeometry& g = d.geometry;
      ASSERT_TRUE(RowKernelBAccepts(g)) << "mode " << mode << ", scale " << scale;
      for (int options : optionSets) {
        for (int column : columns) {
          const int key = options | (scale != 0 ? static_cast<int>(kRowKernelScaled) : 0);
          // The parity gives both orientations to each option set: an even mask flips column 5
          // alone, an odd one columns 0 and 8. The flip bit goes into the table entry but not into
          // key, as the model works in unflipped rows.
          const bool flip = ((options + column) & 1) != 0;
          const int entry = (key | (flip ? static_cast<int>(kRowKernelFlip) : 0)) * 9 + column;
          const std::uint32_t n = (key & kRowKernelLut3D) != 0 ? kLatticeSize : 0;
          auto rec = std::make_unique<FrameProcessingConstants>();
          BuildFrameProcessingConstants(rec.get(), *setup, g, kResourceFormatCodes[column], n, false);
          // Has to follow the builder, because it derives the compressed matrix from the matrix
          // just built and replaces option fields.
          SetOptionFields(*rec, key, column);
          SCOPED_TRACE(DescribeRowKernelB(entry).kernelName.text);
          SCOPED_TRACE("mode " + std::to_string(mode) + ", scale " + std::to_string(scale));

          std::vector<std::uint8_t> image(ImageBytes(column, g.rectWidth, g.rectHeight));
          RunBandB(sse41::RowKernelTableB[entry], image.data(), *rec, d.planes, g,
                   {static_cast<std::uint16_t>(g.rectY), static_cast<std::uint16_t>(g.rectHeight)},
                   n ? lattice.data() : nullptr, n);
          const BodyModelB model{*rec, g, d.planes};
          const double tolerance = column == 8 ? 1e-4 : 1.0;
          std::size_t white = 0;
          for (std::uint32_t y = 0; y < g.rectHeight; ++y) {
            // A flipped image holds model row y counted from the bottom: with 32 rows, y = 0 is
            // stored in row 31.
            const std::uint32_t row = flip ? g.rectHeight - 1 - y : y;
            for (std::uint32_t x = 0; x < g.rectWidth; ++x) {
              double stored[3];
              for (int k = 0; k < 3; ++k)
                stored[k] = StoredChannel(column, image.data(), g.rectWidth, g.rectHeight, x, row, k);
              if (column == 0) white += stored[0] == 255 && stored[1] == 255 && stored[2] == 255;
              double low[3], high[3];
              // False arises only in column 0 with saturation or the LUT, when the table position
              // is nearly halfway between two indices: at 100.4999 the margin is about 0.0003, so
              // either entry may have been used.
              if (!model.Pixel(key, column, x, y, low, high)) {
                ++skipped;
                continue;
              }
              ++compared;
              for (int k = 0; k < 3; ++k) {
                ASSERT_GE(stored[k], low[k] - tolerance) << "pixel (" << x << ", " << y << ") channel " << k;
                ASSERT_LE(stored[k], high[k] + tolerance) << "pixel (" << x << ", " << y << ") channel " << k;
              }
            }
          }
          if (mode == 1) {
            EXPECT_LT(white, std::size_t{g.rectWidth} * g.rectHeight / 2);
          }
        }
      }
      // Sanitized builds stop after each mode's first scale, which still covers the
      // full-resolution input (modes 1 and 2) and the scaled one (mode 3).
      if (kSanitized) break;
    }
  }
  // Keeps the skipped share below one pixel in 21, and also fails if nothing was compared, since 0
  // > 0 is false.
  EXPECT_GT(compared, 20 * skipped);
}

// The coding-mode-1 levels of drawn planes decode back to those planes: the
// encoder codes them in the mode's scan order and quantisation.
TEST(RowKernelBModel, ModeOneLevelsOfPlanesDecodeToThePlanes) {
  if (!HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  test::Mode0Planes scene;
  scene.width = 16 * 8;
  scene.height = 8 * 6;
  scene.plane0.resize(std::size_t{scene.width} * scene.height);
  scene.a.resize(scene.plane0.size() / 4);
  scene.b.resize(scene.a.size());
  for (std::uint32_t y = 0; y < scene.height; ++y)
    for (std::uint32_t x = 0; x < scene.width; ++x)
      scene.plane0[y * scene.width + x] = static_cast<std::uint16_t>(300 + 8 * x + 20 * y + 150 * std::sin(x * 0.3));
  for (std::uint32_t y = 0; y < scene.height / 2u; ++y)
    for (std::uint32_t x = 0; x < scene.width / 2u; ++x) {
      // x is unsigned, so the sum wraps below zero and the narrowing cast restores the sign: x = 0
      // gives -300, x = 63 gives 267. Plane a varies only across and b only down, so swapped
      // planes would exceed the tolerance.
      scene.a[y * (scene.width / 2) + x] = static_cast<std::int16_t>(-300 + 9 * x);
      scene.b[y * (scene.width / 2) + x] = static_cast<std::int16_t>(250 - 20 * y);
    }
  const test::FrameHeaderBuilder builder = test::NearLosslessMode0Builder();
  const std::vector<std::uint8_t> frame = test::EncodePartitionedFrame(
      builder, 1, scene.width, scene.height, test::Mode1LevelsFromPlanes(scene, builder), 2, 2, 0, 0);
  const Decoded d = DecodeFrame(frame, 0, {0, 0, scene.width, scene.height});
  // Largest absolute difference over w x h samples. The drawn plane is packed at width w while the
  // decoded one keeps its own stride.
  const auto worst = [](const auto& want, const auto* got, std::uint32_t w, std::uint32_t h, std::uint32_t stride) {
    double e = 0;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) e = std::max(e, std::abs(double(want[y * w + x]) - got[y * stride + x]));
    return e;
  };
  EXPECT_LE(worst(scene.plane0, d.planes.plane0, scene.width, scene.height, d.planes.stride), 24);
  EXPECT_LE(worst(scene.a, d.planes.a, scene.width / 2u, scene.height / 2u, d.planes.stride / 2), 4);
  EXPECT_LE(worst(scene.b, d.planes.b, scene.width / 2u, scene.height / 2u, d.planes.stride / 2), 4);
}

}  // namespace
}  // namespace kestrix::row_kernel_b_test
