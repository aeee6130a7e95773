// The first decoded pictures: coding-mode-0 frames from the test encoder,
// decoded tile by tile at each scale, converted by table-A members over the
// library's own full-frame crop, against the double-precision model on the
// decoded planes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "isa/kernel_selection.h"
#include "jobs/decode_geometry.h"
#include "row_kernel_a_model_check.h"
#include "tests/support/image_encoder.h"
#include "tests/support/tile_job.h"

namespace kestrix::row_kernel_a_test {
namespace {

// A picture with smooth colour: plane 0 ramps and ripples over the range,
// the difference planes drift slowly.
test::Mode0Planes Picture(std::uint16_t width, std::uint16_t height) {
  // Width and height must be even: the difference planes hold width / 2 by height / 2 samples. The
  // rows of all three planes are packed without padding. Plane 0 stays between 50 and 3950, inside
  // the clamp; at x = 256 of 512 its ramp stands at 2000 before the ripple.
  test::Mode0Planes p;
  p.width = width;
  p.height = height;
  p.plane0.resize(std::size_t{width} * height);
  p.a.resize(std::size_t{width} / 2 * (height / 2));
  p.b.resize(p.a.size());
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      p.plane0[std::size_t{y} * width + x] =
          static_cast<std::uint16_t>(std::clamp(200.0 + 3600.0 * x / width + 150.0 * std::sin(y * 0.2), 0.0, 4095.0));
  for (std::uint32_t y = 0; y < height / 2u; ++y)
    for (std::uint32_t x = 0; x < width / 2u; ++x) {
      // a changes only along x, from -400 to 200, and b only along y, from -200 to 300, so the two
      // planes differ in direction as well as in range.
      p.a[std::size_t{y} * (width / 2) + x] = static_cast<std::int16_t>(300.0 * std::sin(x * 0.05) - 100.0);
      p.b[std::size_t{y} * (width / 2) + x] = static_cast<std::int16_t>(250.0 * std::cos(y * 0.07) + 50.0);
    }
  return p;
}

// Owns copies of the decoded planes, so it outlives the tile job; `rect` counts samples of these
// planes at the decoded scale, not picture pixels.
struct Decoded {
  Planes planes;
  std::uint32_t rect[4];
};

// The frame decoded at `scale` with the SSE 4.1 tile decoders, and the
// library's crop of the whole frame at that scale.
Decoded Decode(const std::vector<std::uint8_t>& bitstream, int scale) {
  test::TileJobOptions options;
  options.scale = scale;
  // Noise is off because the test compares plane 0 at scale 0 with the source picture.
  options.noise = false;
  const test::TileJob job(bitstream, options);
  const FrameHeader& header = job.Header();
  const TileDecode decoder = sse41::TileDecoderTableC[TileDecoderIndexC(0, scale, header.DeblockSubIndex())];
  const test::TileJobOutput out = job.Run(decoder);

  Decoded d;
  // Stride, rows and the scaled flag are set before the sample counts are asked for, since those
  // counts size both the allocations and the copies.
  d.planes.stride = job.Plane0Stride();
  d.planes.rows = job.Plane0Height();
  d.planes.scaled = scale != 0;
  // `Planes` is given no stride of its own for the differences, so the job's must follow this
  // rule: half of plane 0's at scale 0, equal to it at the other scales. Otherwise the copied rows
  // would be read at wrong offsets.
  EXPECT_EQ(job.DiffStride(), scale != 0 ? job.Plane0Stride() : job.Plane0Stride() / 2);
  d.planes.plane0 = std::make_unique<std::uint16_t[]>(d.planes.plane0Samples());
  d.planes.a = std::make_unique<std::int16_t[]>(d.planes.diffSamples());
  d.planes.b = std::make_unique<std::int16_t[]>(d.planes.diffSamples());
  // The counts are in 16-bit samples, hence the factor 2 for bytes.
  std::memcpy(d.planes.plane0.get(), out.plane0.data(), 2 * d.planes.plane0Samples());
  std::memcpy(d.planes.a.get(), out.planeA.data(), 2 * d.planes.diffSamples());
  std::memcpy(d.planes.b.get(), out.planeB.data(), 2 * d.planes.diffSamples());

  const ScaledCrop crop = GetScaledCropRect(header, {0, 0, header.frameWidth, header.frameHeight}, scale);
  DecodeGeometry geometry;
  // The geometry is built from the scale index the crop returns, and its rectangle, not the
  // crop's, is what the kernels get.
  BuildDecodeGeometry(&geometry, crop.scaleIndex, header, crop.rect);
  d.rect[0] = geometry.rectX;
  d.rect[1] = geometry.rectY;
  d.rect[2] = geometry.rectWidth;
  d.rect[3] = geometry.rectHeight;
  return d;
}

TEST(RowKernelAFrame, DecodedFramesConvertAtEveryScale) {
  // Both the tile decoder and the converters are taken straight from the SSE 4.1 tables, so
  // nothing here can run without it.
  if (!HasSse41()) GTEST_SKIP() << "processor without SSE 4.1";
  const test::Mode0Planes picture = Picture(512, 256);
  const std::vector<std::uint8_t> bitstream = test::EncodeMode0Image(picture, 2, 2);
  const auto setup = TypicalColourSetup();
  std::mt19937 random(17);
  for (int scale = 0; scale < 4; ++scale) {
    const Decoded decoded = Decode(bitstream, scale);
    SCOPED_TRACE("scale " + std::to_string(scale));
    ASSERT_TRUE(RowKernelAAccepts(decoded.rect, decoded.planes.stride, decoded.planes.rows, scale != 0))
        << decoded.rect[0] << ", " << decoded.rect[1] << ", " << decoded.rect[2] << ", " << decoded.rect[3];
    // Only scale 0 has one decoded sample for each picture sample. Using the same index on both
    // sides also relies on the decoded stride being the picture width of 512. The bound is a mean
    // absolute error of 2 codes.
    if (scale == 0) {
      // Near-lossless coding: the decoded plane 0 is the picture.
      double error = 0;
      for (std::size_t i = 0; i < picture.plane0.size(); ++i)
        error += std::fabs(static_cast<double>(decoded.planes.plane0[i]) - picture.plane0[i]);
      EXPECT_LT(error / picture.plane0.size(), 2.0);
    }
    // Key 0 is the plain path, 1, 2, 8 and 16 switch on one stage each, and 27 = 1 + 2 + 8 + 16
    // all of them together.
    for (const int key : {0, 1, 2, 8, 16, 27})
      for (const int column : {0, 5, 8})
        for (const int flip : {0, 4}) {
          if (kSanitized && key != 0 && key != 27) continue;  // the long sweep runs once
          const int flags = key | flip | (scale != 0 ? 64 : 0);
          // Each flag set has nine consecutive entries, one per column: key 27 with flip 4 and
          // scaled 64 gives flags 95, and column 8 then gives entry 95 * 9 + 8 = 863.
          const int entry = flags * 9 + column;
          const std::uint32_t n = (key & 8) ? 33 : 0;
          const auto rec = RecordFor(*setup, DescribeRowKernelA(entry), n);
          const std::vector<float> lattice = Lattice(n, random);
          const ModelCheck check = CheckAgainstModel(sse41::RowKernelTableA, entry, *rec, decoded.planes,
                                                     decoded.rect, n ? lattice.data() : nullptr, n, random);
          EXPECT_TRUE(check.problem.empty()) << check.problem;
          // More than two thirds of the pixels must have been compared, so a run that skips most
          // of them as ambiguous cannot pass.
          EXPECT_GT(check.checked, 2 * check.skipped) << DescribeRowKernelA(entry).kernelName.text;
        }
  }
}

}  // namespace
}  // namespace kestrix::row_kernel_a_test
