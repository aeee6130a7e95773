/*
 * Turns sample planes into quantised DCT levels per macroblock and passes these to the frame
 * encoders with a header builder whose dequantisation undoes the division. Each macroblock takes
 * 16 x 8 samples of plane 0 as two 8 x 8 blocks and 8 x 4 samples from each of the two
 * colour-difference planes. Levels and header have to come from the same settings: coding mode 0
 * divides by a plain step matched by the header matrices, coding mode 1 by the factors read back
 * from a header built for the purpose.
 */
#include "tests/support/image_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "isa/coefficient_scans.h"
#include "isa/partitioned_scans.h"
#include "movie/frame_header.h"
#include "tests/support/forward_transform.h"
#include "tests/support/frame_encoder.h"

namespace kestrix::test {
namespace {

// How a block's coefficients are divided into levels: by the decoder's
// 16.16 dequantisation factors of each coefficient index, or, without them,
// the first coefficient by 1 and the others by `step`.
struct Divisors {
  // Indexed by coefficient index, not by scan position; null selects the step rule.
  const int32_t* factors = nullptr;
  int step = 1;
  double At(size_t scanPosition, size_t index) const {
    if (factors) return factors[index] / 65536.0;
    return scanPosition == 0 ? 1.0 : step;
  }
};

// Rounded orthonormal DCT coefficients of a block of 8 x rows samples in scan
// order, divided as `divisors` says and clamped to the code's range (first
// coefficients +-16383, the others +-4095).
template <typename Scan, typename Levels>
void BlockLevels(const double* samples, int rows, const Scan* scan, Divisors divisors, Levels& levels) {
  double coefficients[64];
  ForwardDct(samples, 8, rows, coefficients);
  // The caller's container decides how many coefficients are coded, so a resizable one must have
  // its size before the call.
  for (size_t k = 0; k < levels.size(); ++k) {
    const size_t index = static_cast<size_t>(scan[k]);
    // lround takes halves away from zero: a coefficient of 10 with a divisor of 4 is 2.5 and
    // becomes level 3.
    const int32_t level = static_cast<int32_t>(std::lround(coefficients[index] / divisors.At(k, index)));
    levels[k] = k == 0 ? std::clamp(level, -16383, 16383) : std::clamp(level, -4095, 4095);
  }
}

}  // namespace

namespace {

bool PlanesMatchTheirSize(const Mode0Planes& planes) {
  // A 32 x 16 image needs 512 samples in plane 0 and 128 in each of a and b. The multiples of 16
  // and 8 leave no partial macroblock.
  return planes.width % 16 == 0 && planes.height % 8 == 0 &&
         planes.plane0.size() == size_t{planes.width} * planes.height && planes.a.size() == planes.plane0.size() / 4 &&
         planes.b.size() == planes.a.size();
}

// The four blocks of macroblock (column, row) with the scans and divisors
// given; `Levels` holds the levels of each block in scan order.
template <typename Levels, typename LumaScan, typename ChromaScan>
void LevelsOf(const Mode0Planes& planes, int column, int row, const LumaScan* lumaScan, const ChromaScan* chromaScan,
              Divisors luma, Divisors chroma, Levels& mb) {
  const int chromaWidth = planes.width / 2;
  double samples[2][64];
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // x / 8 picks the left or right block. Subtracting 2048 centres the 0..4095 range on zero,
      // which keeps the first coefficient, 8 times the block's mean, near the code's limit: all
      // 4095 gives 16376, and all 0 gives -16384, clamped to -16383.
      samples[x / 8][y * 8 + x % 8] = planes.plane0[(row * 8 + y) * planes.width + column * 16 + x] - 2048.0;
    }
  }
  BlockLevels(samples[0], 8, lumaScan, luma, mb.y0);
  BlockLevels(samples[1], 8, lumaScan, luma, mb.y1);
  double a[32], b[32];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The colour-difference samples are signed already, so they take no offset.
      a[y * 8 + x] = planes.a[(row * 4 + y) * chromaWidth + column * 8 + x];
      b[y * 8 + x] = planes.b[(row * 4 + y) * chromaWidth + column * 8 + x];
    }
  }
  BlockLevels(a, 4, chromaScan, chroma, mb.a);
  BlockLevels(b, 4, chromaScan, chroma, mb.b);
}

Mode0MacroblockLevels LevelsOf(const Mode0Planes& planes, int column, int row, int step = 1) {
  Mode0MacroblockLevels mb;
  LevelsOf(planes, column, row, ScanLuma, ScanChroma, Divisors{nullptr, step}, Divisors{nullptr, step}, mb);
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

// The builder is taken by value, so the mode, size and grid set here do not reach the caller's
// copy.
std::vector<PartitionedMacroblockLevels> Mode1LevelsFromPlanes(const Mode0Planes& planes,
                                                               FrameHeaderBuilder builder) {
  if (!PlanesMatchTheirSize(planes)) throw std::invalid_argument("Mode1LevelsFromPlanes: planes do not match their size");
  // The factors the decoder will use: those of a coding-mode-1 header with
  // the builder's quantiser settings, at full scale.
  std::vector<uint8_t> bits = builder.CodingMode(1).ResolutionReduction(0).Frame(16, 8).TileGrid(1, 1).Build();
  FrameHeader header;
  std::memcpy(&header, bits.data(), sizeof header);
  if (bits.size() < sizeof header || !FrameHeader::Validate(header, bits.size())) {
    throw std::invalid_argument("Mode1LevelsFromPlanes: the builder makes no valid header");
  }
  DequantTable table;
  FrameHeader::BuildDequantTables(&table, 0, header);
  // Each factor becomes a divisor, so a zero would make the division meaningless. A
  // colour-difference block has 32 coefficients, hence the bound on k before the second table is
  // read.
  for (int k = 0; k < 64; ++k) {
    if (table.lumaFixed[k] <= 0 || (k < 32 && table.chromaFixed[k] <= 0)) {
      throw std::invalid_argument("Mode1LevelsFromPlanes: a dequantisation factor is not positive");
    }
  }
  const std::array<int, 2> positions = PartitionedBlockPositions(1);
  std::vector<PartitionedMacroblockLevels> mbs;
  for (int row = 0; row < planes.height / 8; ++row) {
    for (int column = 0; column < planes.width / 16; ++column) {
      PartitionedMacroblockLevels mb;
      // BlockLevels fills as many levels as the block already holds; left empty, these would stay
      // empty.
      for (auto* block : {&mb.y0, &mb.y1}) block->resize(static_cast<size_t>(positions[0]));
      for (auto* block : {&mb.a, &mb.b}) block->resize(static_cast<size_t>(positions[1]));
      // With a factor of 4.125, stored as 270336, a coefficient of 33 becomes level 8.
      LevelsOf(planes, column, row, ScanPlane0_8x8, ScanDiff_8x4, Divisors{table.lumaFixed},
               Divisors{table.chromaFixed}, mb);
      mbs.push_back(std::move(mb));
    }
  }
  return mbs;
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

FrameHeaderBuilder NearLosslessMode1Builder() {
  FrameHeaderBuilder builder;
  builder.CodingMode(1).Quantiser(0).DcCaps(32, 32).NoiseLevels(0, 0).DeblockWeights({{{0, 16}, {0, 16}, {0, 16}, {0, 16}}});
  return builder;
}

std::vector<uint8_t> EncodeMode1Image(const Mode0Planes& planes, uint8_t tileColumns, uint8_t tileRows) {
  // The same builder makes the levels and the frame; different quantiser settings would decode to
  // wrongly scaled coefficients.
  const FrameHeaderBuilder builder = NearLosslessMode1Builder();
  return EncodePartitionedFrame(builder, 1, planes.width, planes.height, Mode1LevelsFromPlanes(planes, builder),
                                tileColumns, tileRows, 2, 0);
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
  // The colour-difference matrix needs twice the luma value for an equal factor. With step 10 the
  // matrices hold 10 and 20, and in either kind of block an AC coefficient of 47 becomes level 5,
  // which dequantises to 50.
  chroma.fill(static_cast<int16_t>(2 * step));
  // The caps hold the first coefficients' factors at 1.0, as their levels are.
  builder.LumaQuantMatrix(luma).ChromaQuantMatrix(chroma).DcCaps(32, 32);
  return EncodeMode0Frame(builder, planes.width, planes.height, LevelsFromPlanes(planes, step), tileColumns, tileRows,
                          2);
}

}  // namespace kestrix::test
