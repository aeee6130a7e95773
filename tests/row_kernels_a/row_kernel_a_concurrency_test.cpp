// Bands of one job run at once on several threads, in any order, and give
// the image of one call over the whole rectangle.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix::row_kernel_a_test {
namespace {

TEST(RowKernelAConcurrency, BandsOnThreadsEqualOneCall) {
  const auto setup = TypicalColourSetup();
  std::mt19937 random(11);
  const RowKernelTable& table = HasSse41() ? sse41::RowKernelTableA : scalar::RowKernelTableA;
  // None, HR_Curve_Flip_Lut3D_SatComp in BGRAF32, and two scaled members.
  for (const int entry : {0, 31 * 9 + 8, 64 * 9 + 5, 95 * 9 + 2}) {
    const RowKernelADescriptor d = DescribeRowKernelA(entry);
    const std::uint32_t n = (d.flags & kRowKernelAFlagLut3D) ? 17 : 0;
    const auto rec = RecordFor(*setup, d, n);
    const std::vector<float> lattice = Lattice(n, random);
    const float* l = n ? lattice.data() : nullptr;
    const std::uint32_t stride = 256, rows = 72;
    const std::uint32_t rect[4] = {8, 8, 240, 56};
    const Planes planes = RandomPlanes(stride, rows, d.scaled, SampleRange::kTypical, random);
    const std::size_t bytes = ImageBytes(d.column, rect[2], rect[3]);

    std::vector<std::uint8_t> whole(bytes), banded(bytes);
    RunBand(table[entry], whole.data(), *rec, planes, rect, {8, 56}, l, n);

    const std::vector<Band> bands = RandomBands(rect[1], rect[3], random);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < bands.size();)
          RunBand(table[entry], banded.data(), *rec, planes, rect, bands[i], l, n);
      });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(FirstDifference(d.column, whole.data(), banded.data(), bytes), -1) << d.kernelName.text;
  }
}

}  // namespace
}  // namespace kestrix::row_kernel_a_test
