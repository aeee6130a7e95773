#include "tests/support/image_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "isa/coefficient_scans.h"
#include "tests/support/forward_transform.h"
#include "tests/support/frame_encoder.h"

namespace kestrix::test {
namespace {

template <size_t N>
void BlockLevels(const double* samples, int rows, const int8_t* scan, int step, std::array<int32_t, N>& levels) {
  double coefficients[N];
  ForwardDct(samples, 8, rows, coefficients);
  for (size_t k = 0; k < N; ++k) {
    const double divisor = k == 0 ? 1.0 : step;
    const int32_t level = static_cast<int32_t>(std::lround(coefficients[scan[k]] / divisor));
    levels[k] = k == 0 ? std::clamp(level, -16383, 16383) : std::clamp(level, -4095, 4095);
  }
}

}  // namespace

namespace {

bool PlanesMatchTheirSize(const Mode0Planes& planes) {
  return planes.width % 16 == 0 && planes.height % 8 == 0 &&
         planes.plane0.size() == size_t{planes.width} * planes.height && planes.a.size() == planes.plane0.size() / 4 &&
         planes.b.size() == planes.a.size();
}

Mode0MacroblockLevels LevelsOf(const Mode0Planes& planes, int column, int row, int step = 1) {
  const int chromaWidth = planes.width / 2;
  Mode0MacroblockLevels mb;
  double luma[2][64];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      luma[x / 8][y * 8 + x % 8] = planes.plane0[(row * 8 + y) * planes.width + column * 16 + x] - 2048.0;
    }
  }
  BlockLevels(luma[0], 8, ScanLuma, step, mb.y0);
  BlockLevels(luma[1], 8, ScanLuma, step, mb.y1);
  double a[32], b[32];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      a[y * 8 + x] = planes.a[(row * 4 + y) * chromaWidth + column * 8 + x];
      b[y * 8 + x] = planes.b[(row * 4 + y) * chromaWidth + column * 8 + x];
    }
  }
  BlockLevels(a, 4, ScanChroma, step, mb.a);
  BlockLevels(b, 4, ScanChroma, step, mb.b);
  return mb;
}

std::vector<Mode0MacroblockLevels> LevelsFromPlanes(const Mode0Planes& planes, int step) {
  if (!PlanesMatchTheirSize(planes)) throw std::invalid_argument("Mode0LevelsFromPlanes: planes do not match their size");
  std::vector<Mode0MacroblockLevels> mbs;
  for (int row = 0; row < planes.height / 8; ++row) {
    for (int column = 0; column < planes.width / 16; ++column) mbs.push_back(LevelsOf(planes, column, row, step));
  }
  return mbs;
}

}  // namespace

std::vector<Mode0MacroblockLevels> Mode0LevelsFromPlanes(const Mode0Planes& planes) {
  return LevelsFromPlanes(planes, 1);
}

Mode0MacroblockLevels Mode0MacroblockLevelsAt(const Mode0Planes& planes, int column, int row) {
  if (!PlanesMatchTheirSize(planes) || column < 0 || row < 0 || column >= planes.width / 16 ||
      row >= planes.height / 8) {
    throw std::invalid_argument("Mode0MacroblockLevelsAt: no such macroblock");
  }
  return LevelsOf(planes, column, row);
}

FrameHeaderBuilder NearLosslessMode0Builder() {
  FrameHeaderBuilder builder;
  std::array<int16_t, 64> luma;
  luma.fill(1);
  std::array<int16_t, 32> chroma;
  chroma.fill(2);
  builder.CodingMode(0).Quantiser(28).LumaQuantMatrix(luma).ChromaQuantMatrix(chroma);
  builder.NoiseLevels(0, 0).DeblockWeights({{{0, 16}, {0, 16}, {0, 16}, {0, 16}}});
  return builder;
}

std::vector<uint8_t> EncodeMode0Image(const Mode0Planes& planes, uint8_t tileColumns, uint8_t tileRows) {
  return EncodeMode0Frame(NearLosslessMode0Builder(), planes.width, planes.height, Mode0LevelsFromPlanes(planes),
                          tileColumns, tileRows, 2);
}

std::vector<uint8_t> EncodeQuantisedMode0Image(const Mode0Planes& planes, uint8_t tileColumns, uint8_t tileRows,
                                               int step) {
  if (step < 1 || step > 255) throw std::invalid_argument("EncodeQuantisedMode0Image: step outside 1..255");
  FrameHeaderBuilder builder = NearLosslessMode0Builder();
  std::array<int16_t, 64> luma;
  luma.fill(static_cast<int16_t>(step));
  std::array<int16_t, 32> chroma;
  chroma.fill(static_cast<int16_t>(2 * step));
  // The caps hold the first coefficients' factors at 1.0, as their levels are.
  builder.LumaQuantMatrix(luma).ChromaQuantMatrix(chroma).DcCaps(32, 32);
  return EncodeMode0Frame(builder, planes.width, planes.height, LevelsFromPlanes(planes, step), tileColumns, tileRows,
                          2);
}

}  // namespace kestrix::test
