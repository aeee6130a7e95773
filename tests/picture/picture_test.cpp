// The picture demo's parts: PNG files read back sample for sample, PSNR
// figures, the scene's partial re-encoding, and a scene frame through the
// scheduler and kernels.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "demo_scene.h"
#include "direct_decode.h"
#include "isa/kernel_selection.h"
#include "png_file.h"
#include "psnr.h"
#include "tests/support/image_encoder.h"
#include "tests/support/temp_directory.h"

namespace kestrix::demo {
namespace {

// Rows keep the raw bytes libpng returns, so a 16-bit sample takes two entries. A
// default-constructed value, with zero sizes and no rows, means that the file could not be read.
struct ReadBack {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<std::vector<uint8_t>> rows;
};

ReadBack ReadPng(const std::string& path) {
  ReadBack out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, since no error handler was passed above. Both
  // the structs and the file must exist before this point, because this branch releases them. It
  // returns a fresh ReadBack, so a caller never sees a partly filled one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ReadBack{};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  out.colourType = png_get_color_type(png, info);
  // Row buffers must be sized after png_read_info, when the row length is known. No transformation
  // is requested, so the length is that of the stored format: 5 RGBA pixels of 8 bits give 20
  // bytes.
  out.rows.assign(out.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
  for (auto& row : out.rows) png_read_row(png, row.data(), nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return out;
}

TEST(PngFile, EightAndSixteenBitPicturesReadBackUnchanged) {
  test::TempDirectory dir;
  std::vector<uint8_t> narrow(5 * 3 * 4);
  // 37 is odd, so the 60 samples are all different modulo 256 (i = 7 gives 259, stored as 3).
  // Swapped channels, pixels or rows would therefore show up.
  for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<uint8_t>(i * 37);
  WritePng8(dir.File("a.png"), {5, 3, 4}, narrow);
  const ReadBack a = ReadPng(dir.File("a.png"));
  // The size checks are ASSERTs because a failed read has no rows, and the loops below would index
  // past the end.
  ASSERT_EQ(a.width, 5u);
  ASSERT_EQ(a.height, 3u);
  EXPECT_EQ(a.bitDepth, 8);
  EXPECT_EQ(a.colourType, PNG_COLOR_TYPE_RGBA);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(a.rows[y][i], narrow[y * 20 + i]);

  std::vector<uint16_t> wide(4 * 2 * 3);
  // The largest value is 23 * 2741 + 1 = 63044, so nothing wraps. The two bytes of a sample
  // differ, as in 2742 = 0x0AB6, so a wrong byte order would be noticed.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint16_t>(i * 2741 + 1);
  WritePng16(dir.File("b.png"), {4, 2, 3}, wide);
  const ReadBack b = ReadPng(dir.File("b.png"));
  ASSERT_EQ(b.height, 2u);
  EXPECT_EQ(b.bitDepth, 16);
  EXPECT_EQ(b.colourType, PNG_COLOR_TYPE_RGB);
  // PNG stores 16-bit samples high byte first, so sample i is rebuilt from bytes 2i and 2i + 1.
  // Each row has 4 pixels of 3 channels, 12 samples.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t i = 0; i < 12; ++i) ASSERT_EQ(b.rows[y][2 * i] << 8 | b.rows[y][2 * i + 1], wide[y * 12 + i]);

  // Floats clamp to 0..1 (NaN to 0) before scaling.
  const std::vector<float> floats = {-1.0f, 0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f};
  WritePng16FromFloat(dir.File("c.png"), {2, 1, 3}, floats);
  const ReadBack c = ReadPng(dir.File("c.png"));
  ASSERT_EQ(c.rows.size(), 1u);
  // 0.5 scales to 32767.5, and the expected 32768 fixes that a half rounds up.
  const uint16_t expected[] = {0, 32768, 65535, 0, 65535, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.rows[0][2 * i] << 8 | c.rows[0][2 * i + 1], expected[i]) << i;
}

TEST(PngFile, RefusesSamplesThatDoNotFillThePictureAndUnwritablePaths) {
  test::TempDirectory dir;
  const std::vector<uint8_t> few(10);
  // 4 x 4 pixels of 4 channels need 64 samples, but only 10 are given.
  EXPECT_THROW(WritePng8(dir.File("short.png"), {4, 4, 4}, few), std::runtime_error);
  EXPECT_THROW(WritePng8(dir.File("empty.png"), {0, 4, 4}, few), std::runtime_error);
  EXPECT_THROW(WritePng8(dir.File("two.png"), {1, 1, 2}, few), std::runtime_error);
  EXPECT_THROW(WritePng8(dir.File("no/such/folder.png"), {1, 1, 4}, few), std::runtime_error);
}

TEST(Psnr, IdenticalOffsetAndStridedPictures) {
  const std::vector<uint16_t> reference = {100, 200, 300, 400, 500, 600};
  std::vector<uint16_t> same = reference;
  EXPECT_TRUE(std::isinf(PsnrFromMse(MeanSquaredError(SampleType::Unsigned, {reference.data(), 3, 2, 3},
                                                      {same.data(), 3, 2, 3}), 4095)));
  // Every sample off by 4: 20 log10(4095 / 4).
  std::vector<uint16_t> off = reference;
  for (auto& s : off) s += 4;
  // Each squared error is 16, so the mean is 16 and the figure is about 60.2 dB.
  EXPECT_NEAR(PsnrFromMse(MeanSquaredError(SampleType::Unsigned, {reference.data(), 3, 2, 3}, {off.data(), 3, 2, 3}),
                          4095),
              20 * std::log10(4095.0 / 4), 1e-9);
  // A wider stride on the tested side: its extra column is not compared.
  const std::vector<int16_t> signedRef = {-5, 5, -7, 7};
  // The view's last number is the stride in samples. With a stride of 2 the first 999 would be
  // compared with -7 and the error would not be zero.
  const std::vector<int16_t> strided = {-5, 5, 999, -7, 7, 999};
  EXPECT_EQ(MeanSquaredError(SampleType::Signed, {signedRef.data(), 2, 2, 2}, {strided.data(), 2, 2, 3}), 0.0);
  // With a reference of width 0 there is nothing to compare. The result must be NaN and not 0.0,
  // which would pass on as an infinite PSNR, a perfect match.
  EXPECT_TRUE(std::isnan(MeanSquaredError(SampleType::Signed, {signedRef.data(), 0, 2, 2}, {strided.data(), 2, 2, 3})));
}

// The moving region holds every macroblock that differs from the still
// background, so re-encoding only it gives the levels of the whole frame.
TEST(DemoScene, PartialReEncodingMatchesTheWholeFrame) {
  const DemoScene scene(256, 128);
  // One scene serves all four frames with gaps between them, so Levels must not depend on the
  // frames in between having been requested.
  for (uint64_t frame : {0u, 7u, 24u, 40u}) {
    SCOPED_TRACE(frame);
    const auto whole = test::Mode0LevelsFromPlanes(scene.Frame(frame));
    const auto partial = scene.Levels(frame);
    ASSERT_EQ(whole.size(), partial.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      ASSERT_TRUE(whole[i].y0 == partial[i].y0 && whole[i].y1 == partial[i].y1 && whole[i].a == partial[i].a &&
                  whole[i].b == partial[i].b)
          << "macroblock " << i;
    }
  }
  // Frames differ: the disc moves.
  EXPECT_NE(scene.Frame(0).plane0, scene.Frame(7).plane0);
  // The height is the one accepted above, so it is the width of 250 that the constructor refuses.
  EXPECT_THROW(DemoScene(250, 128), std::invalid_argument);
}

TEST(DirectDecode, SceneFrameDecodesNearTheSceneAndIntoAPicture) {
  if (!DirectDecoder::Supported()) GTEST_SKIP() << "no SSE 4.1";
  const DemoScene scene(512, 256);
  const std::vector<uint8_t> bitstream = EncodeMode0SceneFrame(scene, 5);
  DirectDecoder decoder(3);
  const DecodedPicture d = decoder.Decode(bitstream, 0, kResourceFormatCodes[0], DemoColourSetupKey());
  const test::Mode0Planes planes = scene.Frame(5);
  const double psnr = PsnrFromMse(MeanSquaredError(SampleType::Unsigned, {planes.plane0.data(), 512, 256, 512},
                                                   {d.plane0.data(), d.planeWidth, d.planeHeight, d.planeWidth}),
                                  4095);
  // 60 dB against a peak of 4095 allows a root mean square error of about 4.1. A NaN figure fails
  // too, as no comparison with NaN is true.
  EXPECT_GT(psnr, 60.0);
  ASSERT_GT(d.width, 400u);
  ASSERT_EQ(d.processed.size(), size_t{d.width} * d.height * 4);
  bool varies = false;
  // Compares the first channel along the top row with its first pixel and stops at the first
  // difference, so a picture flat there fails.
  for (uint32_t x = 1; x < d.width && !varies; ++x) varies = d.processed[4 * x] != d.processed[0];
  EXPECT_TRUE(varies);
  // Another white balance changes the picture, not its size.
  const DecodedPicture warm = decoder.Decode(bitstream, 0, kResourceFormatCodes[0], DemoColourSetupKey(3200));
  EXPECT_EQ(warm.processed.size(), d.processed.size());
  // The first picture is read again after the second decode, so it must not be overwritten when
  // the decoder is reused.
  EXPECT_NE(warm.processed, d.processed);
}

// The coding-mode-1 frame, coded in that mode's scan order and quantisation,
// decodes near the scene through the scheduler and the table-B kernels, at
// full and half scale, into a picture that is not white.
TEST(DirectDecode, ModeOneSceneFrameDecodesNearTheScene) {
  if (!DirectDecoder::Supported()) GTEST_SKIP() << "no SSE 4.1";
  const DemoScene scene(512, 256);
  const std::vector<uint8_t> bitstream = EncodeMode1SceneFrame(scene, 5);
  DirectDecoder decoder(3);
  for (const int32_t scaleIndex : {0, 1}) {
    const DecodedPicture d = decoder.Decode(bitstream, scaleIndex, kResourceFormatCodes[0], DemoColourSetupKey());
    // At scale index 1 the reference is halved as well, so both sides of the comparison have the
    // same size.
    const test::Mode0Planes planes = scaleIndex == 0 ? scene.Frame(5) : HalvedPlanes(scene.Frame(5), true);
    const double psnr =
        PsnrFromMse(MeanSquaredError(SampleType::Unsigned, {planes.plane0.data(), planes.width, planes.height,
                                                            planes.width},
                                     {d.plane0.data(), d.planeWidth, d.planeHeight, d.planeWidth}),
                    4095);
    // Full scale keeps the block edges as decoded, so only the mode's finest
    // quantisation remains; half scale drops high frequencies.
    EXPECT_GT(psnr, scaleIndex == 0 ? 70.0 : 40.0) << "scale " << scaleIndex;
    size_t white = 0;
    // A pixel counts as white when its first three channels are 255; the fourth is ignored.
    for (size_t i = 0; i + 4 <= d.processed.size(); i += 4)
      white += d.processed[i] == 255 && d.processed[i + 1] == 255 && d.processed[i + 2] == 255;
    // Four entries make a pixel, so the limit is a tenth of the pixels: 320000 entries allow fewer
    // than 8000 white ones. An empty picture fails, since 0 is not below 0.
    EXPECT_LT(white, d.processed.size() / 4 / 10) << "scale " << scaleIndex;
  }
}

// A coarser step makes a smaller frame that still decodes near the scene, and
// step 1 decodes as the near-lossless frame does.
TEST(DirectDecode, QuantisedFramesShrinkWithTheirStepAndStayNearTheScene) {
  if (!DirectDecoder::Supported()) GTEST_SKIP() << "no SSE 4.1";
  const DemoScene scene(512, 256);
  const test::Mode0Planes planes = scene.Frame(3);
  DirectDecoder decoder(3);
  // The planes must be equal sample for sample here, which is stricter than the PSNR limits below.
  EXPECT_EQ(decoder.Decode(test::EncodeQuantisedMode0Image(planes, 4, 2, 1), 0, kResourceFormatCodes[0],
                           DemoColourSetupKey()).plane0,
            decoder.Decode(test::EncodeMode0Image(planes, 4, 2), 0, kResourceFormatCodes[0], DemoColourSetupKey())
                .plane0);
  // The largest size_t lets the first frame pass the size check. After that the steps must rise,
  // since each frame is compared with the one before it.
  size_t previous = SIZE_MAX;
  // The limits allow root mean square errors of about 4.1, 13 and 41 for steps 1, 4 and 16. The
  // first entry names std::pair so that the list has an element type for the other braces.
  for (const auto& [step, minimumPsnr] : {std::pair{1, 60.0}, {4, 50.0}, {16, 40.0}}) {
    const std::vector<uint8_t> bitstream = test::EncodeQuantisedMode0Image(planes, 4, 2, step);
    EXPECT_LT(bitstream.size(), previous) << "step " << step;
    previous = bitstream.size();
    const DecodedPicture d = decoder.Decode(bitstream, 0, kResourceFormatCodes[0], DemoColourSetupKey());
    const double psnr = PsnrFromMse(MeanSquaredError(SampleType::Unsigned, {planes.plane0.data(), 512, 256, 512},
                                                     {d.plane0.data(), d.planeWidth, d.planeHeight, d.planeWidth}),
                                    4095);
    EXPECT_GT(psnr, minimumPsnr) << "step " << step;
  }
  EXPECT_THROW(test::EncodeQuantisedMode0Image(planes, 4, 2, 0), std::invalid_argument);
}

}  // namespace
}  // namespace kestrix::demo
