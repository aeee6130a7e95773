// Every member of table A, scalar reference against each vector build
// (SSE 4.1, AVX, AVX2), bit for bit:
// random planes (typical and full 16-bit range), perturbed records from a
// real colour set-up, lattices of N = 1, 2, 17 and 33, odd x and w where
// the member is scaled, random band cuts run in random order.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "tests/support/row_kernel_a_fixtures.h"
#include "tests/support/vector_builds.h"

namespace kestrix::row_kernel_a_test {
namespace {

// One random case: `rect` holds x, y, width and height in plane-0 samples, and `stride` and `rows`
// size the plane it is cut from.
struct Trial {
  std::uint32_t rect[4];
  std::uint32_t stride, rows;
};

bool RowKernelAAcceptsFor(const Trial& t, bool scaled) { return RowKernelAAccepts(t.rect, t.stride, t.rows, scaled); }

// Draws the size first, then places it, so the upper bound of each position follows from the size.
// In both branches x + w may reach the stride of 96; only a scaled rectangle may also start at 0
// or end on the last row.
Trial RandomTrial(bool scaled, std::mt19937& random) {
  std::uniform_int_distribution<std::uint32_t> width(16, 72), height(1, 12);
  Trial t{};
  t.stride = 96;
  t.rect[2] = width(random);
  t.rect[3] = height(random);
  if (scaled) {
    t.rows = t.rect[3] + std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
    t.rect[0] = std::uniform_int_distribution<std::uint32_t>(0, t.stride - t.rect[2])(random);
    t.rect[1] = std::uniform_int_distribution<std::uint32_t>(0, t.rows - t.rect[3])(random);
  } else {
    // Unscaled members need even x and w; clearing the low bit cannot take w below 16, as 16 is
    // even. Height 5 gives rows = 2 * (13 / 2 + 1) = 14, so y is drawn from 2 to 5 and at least 4
    // rows stay below the rectangle.
    t.rect[2] &= ~1u;
    t.rows = 2 * ((t.rect[3] + 8) / 2 + 1);
    t.rect[0] = 2 * std::uniform_int_distribution<std::uint32_t>(1, (t.stride - t.rect[2]) / 2)(random);
    t.rect[1] = std::uniform_int_distribution<std::uint32_t>(2, t.rows - 4 - t.rect[3])(random);
  }
  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
  EXPECT_TRUE(RowKernelAAcceptsFor(t, scaled));
  return t;
}

class RowKernelADifferential : public ::testing::TestWithParam<const char*> {};

TEST_P(RowKernelADifferential, ScalarAndTheBuildAgreeOnEveryMember) {
  const test::VectorBuild& build = test::VectorBuildNamed(GetParam());
  KX_SKIP_UNLESS_AVAILABLE(build);
  const auto setup = TypicalColourSetup();
  std::mt19937 random(20261228);
  const int trials = kSanitized ? 1 : 3;
  const std::uint32_t sizes[] = {1, 2, 17, 33};
  for (int entry = 0; entry < kRowKernelAEntries; ++entry) {
    const RowKernelADescriptor d = DescribeRowKernelA(entry);
    if (d.flags != d.memberFlags) continue;  // the same function as the entry of flags - 32
    const bool lut = (d.flags & kRowKernelAFlagLut3D) != 0;
    for (int trial = 0; trial < trials; ++trial) {
      // Rotates N over entries and trials: with entry % 4 == 3 the three trials use 33, 1 and 2,
      // and the next entry uses 1, 2 and 17.
      const std::uint32_t n = lut ? sizes[(entry + trial) % 4] : 0;
      auto rec = RecordFor(*setup, d, n);
      Perturb(*rec, random);
      // Made after Perturb, so both sides start from the same perturbed values.
      const auto buildRec = test::RecordForBuild(*rec, build, kResourceFormatCodes[d.column], n);
      const std::vector<float> lattice = Lattice(n, random);
      const Trial t = RandomTrial(d.scaled, random);
      const Planes planes = RandomPlanes(t.stride, t.rows, d.scaled,
                                         trial == 1 ? SampleRange::kFull : SampleRange::kTypical, random);
      const std::size_t bytes = ImageBytes(d.column, t.rect[2], t.rect[3]);
      // The fills differ, so a byte that neither side writes still differs in the comparison.
      std::vector<std::uint8_t> reference(bytes, 0xA5), vector(bytes, 0x5A);
      // Both sides run the same bands in the same order, and the images are compared once all
      // bands are in.
      for (const Band band : RandomBands(t.rect[1], t.rect[3], random)) {
        const float* l = lut ? lattice.data() : nullptr;
        RunBand(scalar::RowKernelTableA[entry], reference.data(), *rec, planes, t.rect, band, l, n);
        RunBand((*build.rowKernelsA)[entry], vector.data(), *buildRec, planes, t.rect, band, l, n);
      }
      const std::int64_t at = FirstDifference(d.column, reference.data(), vector.data(), bytes);
      ASSERT_EQ(at, -1) << d.kernelName.text << ", rect {" << t.rect[0] << ", " << t.rect[1] << ", " << t.rect[2]
                        << ", " << t.rect[3] << "}, N " << n << ", trial " << trial;
    }
  }
}

KX_INSTANTIATE_VECTOR_BUILDS(RowKernelADifferential);

}  // namespace
}  // namespace kestrix::row_kernel_a_test
