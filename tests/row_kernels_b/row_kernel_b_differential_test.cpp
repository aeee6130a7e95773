// Every entry of table B, scalar reference against each vector build (SSE
// 4.1, AVX, AVX2), bit for bit,
// output and guard bytes: random accepted geometries (off-centre crops, any
// w mod 8, every scale, Flip), random planes (typical and full ranges),
// perturbed records from a real colour set-up, lattices of N = 1, 2, 17 and
// 33, and random bands of even height run in random order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "row_kernel_b_fixtures.h"
#include "tests/support/row_kernel_a_fixtures.h"
#include "tests/support/vector_builds.h"

namespace kestrix::row_kernel_b_test {
namespace {

using row_kernel_a_test::FirstDifference;
using row_kernel_a_test::ImageBytes;
using row_kernel_a_test::kSanitized;
using row_kernel_a_test::Lattice;
using row_kernel_a_test::Perturb;
using row_kernel_a_test::RecordFor;
using row_kernel_a_test::TypicalColourSetup;

constexpr std::size_t kGuard = 64;

// The chroma weights of the scaled bodies and the chroma-blend fields,
// which the table-A set-up leaves at 0.
void SetTableBFields(FrameProcessingConstants& rec, std::mt19937& random) {
  std::uniform_real_distribution<float> weight(0.15f, 0.35f);
  for (float& w : rec.chromaWeights) w = weight(random);
  rec.chromaBlendFloor = 0.02f;
  rec.chromaBlendHalf = 0.5f;
  rec.chromaBlendMinusHalf = -0.5f;
  rec.chromaBlendBlueWeight = weight(random);
  rec.chromaBlendRedWeight = weight(random);
  rec.chromaBlend = 1;
}

class RowKernelBDifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(RowKernelBDifferential, ScalarAndTheBuildAgreeOnEveryEntry) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  const auto setup = TypicalColourSetup();
  std::mt19937 random(20261228);
  const int trials = kSanitized ? 1 : 4;
  const std::uint32_t sizes[] = {1, 2, 17, 33};
  for (int entry = 0; entry < kRowKernelBEntries; ++entry) {
    const RowKernelBDescriptor d = DescribeRowKernelB(entry);
    const bool lut = (d.flags & kRowKernelLut3D) != 0;
    const bool scaled = (d.flags & kRowKernelScaled) != 0;
    for (int trial = 0; trial < trials; ++trial) {
      const std::uint32_t n = lut ? sizes[(entry + trial) % 4] : 0;
      auto rec = RecordFor(*setup, d.column, n, (d.flags & kRowKernelHighlightRecovery) != 0,
                           (d.flags & kRowKernelSatComp) != 0, (d.flags & kRowKernelSaturation) != 0);
      Perturb(*rec, random);
      SetTableBFields(*rec, random);
      const std::vector<float> lattice = Lattice(n, random);
      const DecodeGeometry g = RandomGeometry(scaled, random);
      SetRecordGeometry(*rec, g);
      const PlanesB planes = RandomPlanesB(g, trial == 1, random);
      const auto buildRec = test::RecordForBuild(*rec, build, kResourceFormatCodes[d.column], n);
      const std::size_t bytes = ImageBytes(d.column, g.rectWidth, g.rectHeight);
      std::vector<std::uint8_t> reference(bytes + 2 * kGuard, 0xA5), vector(bytes + 2 * kGuard, 0xA5);
      const float* l = lut ? lattice.data() : nullptr;
      for (const BandB band : RandomEvenBands(g.rectY, g.rectHeight, random)) {
        RunBandB(scalar::RowKernelTableB[entry], reference.data() + kGuard, *rec, planes, g, band, l, n);
        RunBandB((*build.rowKernelsB)[entry], vector.data() + kGuard, *buildRec, planes, g, band, l, n);
      }
      const std::int64_t at = FirstDifference(d.column, reference.data(), vector.data(), reference.size());
      ASSERT_EQ(at, -1) << d.kernelName.text << ", mode " << g.codingMode << ", scale " << g.scaleIndex << ", rect {"
                        << g.rectX << ", " << g.rectY << ", " << g.rectWidth << ", " << g.rectHeight << "} in "
                        << g.planeWidth << " x " << g.planeHeight << ", N " << n << ", trial " << trial;
      for (std::size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(reference[i], 0xA5) << d.kernelName.text;
        ASSERT_EQ(reference[kGuard + bytes + i], 0xA5) << d.kernelName.text;
      }
    }
  }
}

KX_INSTANTIATE_VECTOR_BUILDS(RowKernelBDifferential);

// Geometries at the check's limits, planes in exact allocations (a read
// outside is caught under ASan): a band writes only its own rows, also with
// NaN and infinities in the lattice, and bands in any order equal one call
// over the whole rectangle.
TEST(RowKernelBBounds, BandsWriteOnlyTheirRowsAndCutsDoNotMatter) {
  const auto setup = TypicalColourSetup();
  std::mt19937 random(7);
  struct Limit {
    std::uint32_t mode;
    std::int32_t scale;
    std::uint32_t planeWidth, planeHeight, x, y, w, h;
  } limits[] = {
      {1, 0, 64, 24, 0, 4, 64, 18},  // the whole width: runs past each row's end
      {2, 0, 64, 24, 2, 2, 60, 20},  // the last plane-0 and difference rows
      {3, 0, 64, 24, 2, 2, 62, 20},  // coding mode 3: plane-0 rows y - 1 to y + h
      {2, 1, 64, 24, 0, 0, 64, 22},  // scaled: rows y to y + h + 1, past the planes' ends
      {3, 3, 48, 20, 0, 0, 48, 18},
      {1, 2, 48, 20, 2, 2, 46, 16},
  };
  const int columns[] = {0, 5, 8};
  for (const Limit& l : limits) {
    const DecodeGeometry g = MakeGeometry(l.mode, l.scale, l.planeWidth, l.planeHeight, l.x, l.y, l.w, l.h);
    ASSERT_TRUE(RowKernelBAccepts(g)) << l.mode << " " << l.scale << " " << l.h;
    const PlanesB planes = RandomPlanesB(g, false, random);
    for (int column : columns) {
      for (int flags : {0, 4, 27, 127 & ~64}) {
        const int f = l.scale != 0 ? flags | 64 : flags;
        const int entry = f * 9 + column;
        auto rec = RecordFor(*setup, column, 0, false, false, false);
        SetTableBFields(*rec, random);
        SetRecordGeometry(*rec, g);
        const std::uint32_t n = (f & 8) != 0 ? 2 : 0;
        const std::vector<float> lattice = row_kernel_a_test::NonFiniteLattice(n, random);
        const std::size_t bytes = ImageBytes(column, g.rectWidth, g.rectHeight);
        std::vector<std::uint8_t> whole(bytes, 0xA5), cut(bytes, 0xA5);
        RunBandB(scalar::RowKernelTableB[entry], whole.data(), *rec, planes, g,
                 {static_cast<std::uint16_t>(g.rectY), static_cast<std::uint16_t>(g.rectHeight)},
                 n ? lattice.data() : nullptr, n);
        for (const BandB band : RandomEvenBands(g.rectY, g.rectHeight, random)) {
          std::vector<std::uint8_t> before = cut;
          RunBandB(scalar::RowKernelTableB[entry], cut.data(), *rec, planes, g, band, n ? lattice.data() : nullptr,
                   n);
          // Output rows of the band, mirrored under Flip.
          const std::size_t planeBytes = std::size_t{g.rectWidth} * g.rectHeight * kRowKernelBBytesPerPixel[column];
          const std::size_t rowBytes = std::size_t{g.rectWidth} * kRowKernelBBytesPerPixel[column];
          for (std::size_t i = 0; i < bytes; ++i) {
            const std::size_t row = (i % planeBytes) / rowBytes;
            const std::size_t r = (f & 4) != 0 ? g.rectHeight - 1 - row : row;
            const bool inBand = r >= band.firstRow - g.rectY && r < band.firstRow - g.rectY + band.rowCount;
            if (!inBand) {
              ASSERT_EQ(cut[i], before[i]) << "entry " << entry << " byte " << i;
            }
          }
        }
        ASSERT_EQ(FirstDifference(column, whole.data(), cut.data(), bytes), -1) << "entry " << entry;
      }
    }
  }
}

}  // namespace
}  // namespace kestrix::row_kernel_b_test
