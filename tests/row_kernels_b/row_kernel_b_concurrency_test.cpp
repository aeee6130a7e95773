// Bands of one frame converted at the same time on several threads, in
// random order, equal one call over the whole rectangle: a kernel keeps its
// context on its own stack and writes only the rows of its band.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "row_kernel_b_fixtures.h"
#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix::row_kernel_b_test {
namespace {

// Converts each frame twice, once in a single call and once as two-row bands shared by four
// threads, then compares the images. Both runs read the same record, planes and lattice, which
// nobody changes while the threads run.
TEST(RowKernelBConcurrency, BandsOnSeveralThreadsEqualOneCall) {
  const auto setup = row_kernel_a_test::TypicalColourSetup();
  std::mt19937 random(3);
  // No option, then Lut3D with Flip and HR (13), Scaled with Flip and Curve (70), and all seven
  // bits together.
  for (int flags : {0, 4 | 1 | 8, 64 | 4 | 2, 127}) {
    for (int column : {0, 7, 8}) {
      const int entry = flags * 9 + column;
      const bool scaled = (flags & kRowKernelScaled) != 0;
      DecodeGeometry g = RandomGeometry(scaled, random);
      while (g.rectHeight < 12) g = RandomGeometry(scaled, random);
      // The record's options and lattice size are taken from the same flag bits as the entry, so
      // record and kernel agree.
      auto rec = row_kernel_a_test::RecordFor(*setup, column, (flags & 8) ? 2 : 0, (flags & 1) != 0,
                                              (flags & 16) != 0, (flags & 2) != 0);
      for (float& w : rec->chromaWeights) w = 0.25f;
      SetRecordGeometry(*rec, g);
      const std::uint32_t n = (flags & 8) ? 2 : 0;
      const std::vector<float> lattice = row_kernel_a_test::Lattice(n, random);
      const float* l = n ? lattice.data() : nullptr;
      const PlanesB planes = RandomPlanesB(g, false, random);
      const std::size_t bytes = row_kernel_a_test::ImageBytes(column, g.rectWidth, g.rectHeight);
      std::vector<std::uint8_t> whole(bytes), parallel(bytes);
      const RowKernel kernel = sse41::RowKernelTableB[entry];
      RunBandB(kernel, whole.data(), *rec, planes, g,
               {static_cast<std::uint16_t>(g.rectY), static_cast<std::uint16_t>(g.rectHeight)}, l, n);

      std::vector<BandB> bands;
      // The rectangle starts on an even row and has an even height, so the last band also has its
      // two rows.
      for (std::uint32_t r = g.rectY; r < g.rectY + g.rectHeight; r += 2)
        bands.push_back({static_cast<std::uint16_t>(r), 2});
      std::shuffle(bands.begin(), bands.end(), random);
      // fetch_add hands out each index once, so no two threads convert the same band.
      std::atomic<std::size_t> next{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
          for (std::size_t i; (i = next.fetch_add(1)) < bands.size();)
            RunBandB(kernel, parallel.data(), *rec, planes, g, bands[i], l, n);
        });
      // The joins must come before the comparison: they end all writes to the parallel image, and
      // the threads hold references to locals of this loop body.
      for (std::thread& t : threads) t.join();
      ASSERT_EQ(row_kernel_a_test::FirstDifference(column, whole.data(), parallel.data(), bytes), -1) << entry;
    }
  }
}

}  // namespace
}  // namespace kestrix::row_kernel_b_test
