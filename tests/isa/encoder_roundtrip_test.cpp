// An image through the test encoder (coding mode 0, factors 1.0, no noise)
// and back through the coefficient decoder and the inverse transforms comes
// out nearly unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "entropy_test_sinks.h"
#include "mode0_test_image.h"
#include "isa/coefficient_decode.h"
#include "isa/inverse_transforms.h"
#include "movie/frame_header.h"
#include "tests/support/frame_encoder.h"
#include "tests/support/image_encoder.h"

namespace kestrix {
namespace {

// Encodes an image, decodes its tiles and transforms each block straight into output planes, then
// bounds the error against the source. The decoder drives the sink: Arrays hands out coefficient
// buffers and remembers the macroblock's place, and Store transforms a finished block to that
// place. Arrays must therefore come before the Store calls of its macroblock, and those must
// finish before the next Arrays call reuses the buffers. The Lanes parameter selects which
// implementation of the transforms runs.
template <class Lanes>
struct TransformSink {
  uint16_t* plane0;
  int16_t* planeA;
  int16_t* planeB;
  uint32_t stride;        // plane 0, samples
  uint32_t chromaStride;  // planes A and B
  // Shared by all macroblocks of the tile. The sink never clears them; the decode's zero fill
  // replaces what the previous macroblock left.
  int16_t y0[64], y1[64], a[32], b[32];
  Mode0Arrays Arrays(unsigned row, unsigned column) {
    row_ = row;
    column_ = column;
    return {y0, y1, a, b};
  }
  void Store(Mode0Block block, const Mode0Arrays&) {
    using T = InverseTransforms<Lanes>;
    // With stride 144, row 1, column 2 starts at sample 8 x 144 + 32 = 1184. The chroma planes
    // have half the size both ways: 4 x 72 + 16 = 304.
    uint16_t* luma = plane0 + row_ * 8 * stride + column_ * 16;
    const size_t chroma = row_ * 4 * chromaStride + column_ * 8;
    // The transforms take their pitch in bytes, and samples are two bytes wide.
    const int32_t pitch = static_cast<int32_t>(2 * stride), chromaPitch = static_cast<int32_t>(2 * chromaStride);
    switch (block) {
      case Mode0Block::Y0: T::InverseTransform8x8(luma, pitch, y0); break;
      case Mode0Block::Y1: T::InverseTransform8x8(luma + 8, pitch, y1); break;
      case Mode0Block::A: T::InverseTransform8x4(planeA + chroma, chromaPitch, a); break;
      case Mode0Block::B: T::InverseTransform8x4(planeB + chroma, chromaPitch, b); break;
    }
  }
  unsigned row_ = 0, column_ = 0;
};

struct Error {
  double rms = 0;
  int max = 0;
};

// Needs equally long, non-empty inputs, as it indexes b by a's size and divides by it. Differences
// 0, 1, 1, 2 give max 2 and rms sqrt(6 / 4), about 1.22.
template <typename T>
Error Compare(const std::vector<T>& a, const std::vector<T>& b) {
  Error e;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int{a[i]} - int{b[i]});
    // The leading double keeps the square out of int, which a 16-bit difference could overflow.
    sum += double{1.0} * d * d;
    e.max = std::max(e.max, d);
  }
  e.rms = std::sqrt(sum / static_cast<double>(a.size()));
  return e;
}

template <class Lanes>
void RoundTrip(const test::Mode0Planes& image, uint8_t tileColumns, uint8_t tileRows) {
  std::vector<uint8_t> bytes = test::EncodeMode0Image(image, tileColumns, tileRows);
  const size_t size = bytes.size();
  bytes.resize(size + kBitstreamReadAhead, 0);
  FrameHeader& header = *reinterpret_cast<FrameHeader*>(bytes.data());
  ASSERT_TRUE(FrameHeader::Validate(header, size));
  // Neither noise nor deblocking is applied to the output here, so the header must ask for none
  // that would change it.
  EXPECT_EQ(header.lumaNoiseLevel, 0);
  EXPECT_EQ(header.deblockWeights[0].neighbour, 0);
  EXPECT_EQ(header.deblockWeights[0].centre, 16);
  DequantTable dequant;
  FrameHeader::BuildDequantTables(&dequant, 0, header);
  const Mode0Dequant factors{reinterpret_cast<const uint32_t*>(dequant.lumaFixed),
                             reinterpret_cast<const uint32_t*>(dequant.chromaFixed)};

  // The copy supplies the dimensions; clearing the planes keeps an undecoded area from matching
  // the source by itself.
  test::Mode0Planes decoded = image;
  std::fill(decoded.plane0.begin(), decoded.plane0.end(), 0);
  std::fill(decoded.a.begin(), decoded.a.end(), 0);
  std::fill(decoded.b.begin(), decoded.b.end(), 0);
  const uint32_t chromaStride = image.width / 2;
  uint32_t originX = 0;
  for (uint32_t c = 0; c < tileColumns; ++c) {
    uint32_t originY = 0;
    for (uint32_t r = 0; r < tileRows; ++r) {
      Mode0TileInput tile;
      tile.frame = bytes.data();
      tile.frameSize = header.bitstreamSize;
      FrameHeader::GetTileExtent(header, &tile.extentOffset, &tile.extentSize, 0, c, r);
      tile.blocksPerRow = static_cast<uint16_t>(header.tileColumnWidths[c] / 16);
      tile.blockRows = static_cast<uint16_t>(header.TileRowHeight(r) / 8);
      tile.sideInfoBits = static_cast<uint8_t>(header.SideInfoBits());
      // For a tile at x 48, y 24 in a 144-wide image, plane 0 starts at 24 x 144 + 48 = 3504 and
      // the chroma planes at 12 x 72 + 24 = 888.
      TransformSink<Lanes> sink{decoded.plane0.data() + originY * image.width + originX,
                                decoded.a.data() + originY / 2 * chromaStride + originX / 2,
                                decoded.b.data() + originY / 2 * chromaStride + originX / 2,
                                image.width,
                                chromaStride};
      uint64_t state[2] = {header.noiseSeed[0], header.noiseSeed[1]};
      const int16_t amplitude[96] = {};
      EXPECT_TRUE((DecodeMode0Tile<false, test::ZeroNoise>(tile, factors, state, amplitude, sink)));
      originY += header.TileRowHeight(r);
    }
    originX += header.tileColumnWidths[c];
  }
  const Error luma = Compare(image.plane0, decoded.plane0);
  const Error a = Compare(image.a, decoded.a);
  const Error b = Compare(image.b, decoded.b);
  // The two bounds complement each other: one sample off by 4 among 6912 adds under 0.05 to the
  // rms but breaks the maximum.
  EXPECT_LT(luma.rms, 0.6);
  EXPECT_LE(luma.max, 3);
  EXPECT_LT(a.rms, 0.6);
  EXPECT_LE(a.max, 3);
  EXPECT_LT(b.rms, 0.6);
  EXPECT_LE(b.max, 3);
}

TEST(EncoderRoundTrip, Mode0ImageIsNearlyLossless) {
  const test::Mode0Planes image = test::Mode0TestImage(16 * 9, 8 * 6);
  RoundTrip<scalar::Lanes>(image, 3, 2);
  // A single tile covers the frame here, and the CPU running the test must support SSE4.1.
  RoundTrip<sse41::Lanes>(image, 1, 1);
}

}  // namespace
}  // namespace kestrix
