// Every member on inputs cut to the limits RowKernelAAccepts allows: planes,
// lattice, record and image are exact-size heap blocks (ASan reports a read
// or write past any of them), and a band changes only its own output rows,
// also with NaN and infinities in the lattice.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_limits.h"
#include "isa/output/output_formats.h"
#include "tests/support/row_kernel_a_fixtures.h"
#include "tests/support/vector_builds.h"

namespace kestrix::row_kernel_a_test {
namespace {

constexpr std::uint8_t kCanary = 0xC3;

void CheckMember(const RowKernelTable& table, int entry, const ColourSetup& setup, std::mt19937& random) {
  const RowKernelADescriptor d = DescribeRowKernelA(entry);
  // Unscaled: x 2, y 2, x + w = stride, y + h = rows - 4. Scaled: the
  // rectangle ends at the last sample of the planes.
  const std::uint32_t stride = d.scaled ? 37 : 48, rows = d.scaled ? 5 : 12;
  const std::uint32_t rect[4] = {d.scaled ? 4u : 2u, d.scaled ? 1u : 2u, d.scaled ? 33u : 46u, d.scaled ? 4u : 6u};
  ASSERT_TRUE(RowKernelAAccepts(rect, stride, rows, d.scaled));
  const std::uint32_t n = (d.flags & kRowKernelAFlagLut3D) ? 2 : 0;
  const auto rec = RecordFor(setup, d, n);
  const std::vector<float> lattice = NonFiniteLattice(n, random);
  const Planes planes = RandomPlanes(stride, rows, d.scaled, SampleRange::kFull, random);
  const std::size_t bytes = ImageBytes(d.column, rect[2], rect[3]);
  std::vector<std::uint8_t> image(bytes, kCanary);
  const Band band = {static_cast<std::uint16_t>(rect[1] + 1), 2};
  RunBand(table[entry], image.data(), *rec, planes, rect, band, n ? lattice.data() : nullptr, n);

  const std::size_t pitch = std::size_t{rect[2]} * d.bytesPerPixel;
  const std::size_t planeBytes = pitch * rect[3];
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint32_t row = static_cast<std::uint32_t>((i % planeBytes) / pitch);
    const std::uint32_t planeRow = d.flip ? rect[1] + rect[3] - 1 - row : rect[1] + row;
    const bool inBand = planeRow >= band.firstRow && planeRow < band.firstRow + band.rowCount;
    if (!inBand) {
      ASSERT_EQ(image[i], kCanary) << d.kernelName.text << ": byte " << i << " outside the band";
    }
  }
}

TEST(RowKernelABounds, EveryMemberStaysInsideItsInputsAndBand) {
  const auto setup = TypicalColourSetup();
  std::mt19937 random(7);
  for (int entry = 0; entry < kRowKernelAEntries; ++entry) {
    const RowKernelADescriptor d = DescribeRowKernelA(entry);
    if (d.flags != d.memberFlags) continue;
    CheckMember(scalar::RowKernelTableA, entry, *setup, random);
    // The AVX builds read the record's table as 32-bit entries: still inside it.
    for (const test::VectorBuild& build : test::kVectorBuilds)
      if (build.available()) CheckMember(*build.rowKernelsA, entry, *setup, random);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kestrix::row_kernel_a_test
