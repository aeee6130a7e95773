// Table-A members with their real bodies against the double-precision model
// of the colour pipeline: no option, each option alone and all together, in
// an 8-bit, a planar 16-bit and the four-channel float format, upright and
// flipped, at full and at reduced resolution.
#include <gtest/gtest.h>

#include "row_kernel_a_model_check.h"

namespace kestrix::row_kernel_a_test {
namespace {

TEST(RowKernelAModel, MembersMatchTheModelOnRandomPlanes) {
  const auto setup = TypicalColourSetup();
  std::mt19937 random(3);
  const RowKernelTable& table = HasSse41() ? sse41::RowKernelTableA : scalar::RowKernelTableA;
  for (const int key : {0, 1, 2, 8, 16, 27})
    for (const int column : {0, 5, 8})
      for (const int orientation : {0, 4, 64, 68}) {
        const int entry = (key | orientation) * 9 + column;
        const RowKernelADescriptor d = DescribeRowKernelA(entry);
        const std::uint32_t n = (key & 8) ? 17 : 0;
        auto rec = RecordFor(*setup, d, n);
        const std::vector<float> lattice = Lattice(n, random);
        const Planes planes = RandomPlanes(96, 40, d.scaled, SampleRange::kTypical, random);
        const std::uint32_t rect[4] = {8, 4, 70, 30};
        const ModelCheck check = CheckAgainstModel(table, entry, *rec, planes, rect, n ? lattice.data() : nullptr, n, random);
        EXPECT_TRUE(check.problem.empty()) << check.problem;
        EXPECT_GT(check.checked, 2 * check.skipped) << d.kernelName.text;
      }
}

}  // namespace
}  // namespace kestrix::row_kernel_a_test
