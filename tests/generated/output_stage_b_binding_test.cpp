// The table of bodies: every row-kernel index reaches the body of its flags
// without Flip, and each body serves exactly its two kernels.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/generated/row_bodies_b1/output_stage_b_members.h"

namespace kestrix {
namespace {

// Walks all 1152 row-kernel indices, 128 flag sets times 9 format columns, splits each into flags
// and column, and checks which body it resolves to. This is done by lookup alone, once per lane
// set; no body is run, so the SSE 4.1 table needs no CPU check. The other tests pin worked index
// pairs and the mapping between keys and table rows.
template <class Lanes>
void CheckBinding() {
  const OutputStageBTable& table = OutputStageBBodies<Lanes>();
  std::map<OutputStageBBody, std::set<std::uint32_t>> callers;
  for (std::uint32_t index = 0; index < 128 * 9; ++index) {
    const std::uint32_t flags = index / 9, column = index % 9;
    const OutputStageBBody body = OutputStageBFor<Lanes>(flags, column);
    ASSERT_NE(body, nullptr) << index;
    EXPECT_EQ(body, table[OutputStageBKeyIndex(flags & ~4u)][column]) << index;
    callers[body].insert(index);
  }
  // Half of 1152: without flag 4 there are 64 keys times 9 columns. Two entries sharing one
  // function address would merge in the map and lower the count.
  ASSERT_EQ(callers.size(), 576u) << "bodies are distinct";
  for (const auto& [body, indices] : callers) {
    ASSERT_EQ(indices.size(), 2u);
    // std::set is sorted, so first is the index without flag 4. Adding 4 to the flags moves the
    // index by 4 * 9 = 36: 445 is 49 * 9 + 4, and 481 is 53 * 9 + 4.
    const std::uint32_t first = *indices.begin(), second = *indices.rbegin();
    const std::uint32_t key = first / 9;
    EXPECT_EQ(key & 4u, 0u);
    EXPECT_EQ(second, first + 36) << "served by key " << key << " and key + 4";
  }
}

TEST(OutputStageBBinding, EveryIndexReachesItsBodyInBothLaneSets) {
  CheckBinding<scalar::Lanes>();
  CheckBinding<sse41::Lanes>();
  EXPECT_NE(OutputStageBFor<scalar::Lanes>(0, 0), OutputStageBFor<sse41::Lanes>(0, 0));
}

TEST(OutputStageBBinding, NamedKernelPairs) {
  struct Case {
    std::uint32_t index, flipIndex, key, column;
  } const cases[] = {
      {445, 481, 49, 4},    // BGRAU16, HR SatComp ChromaBlend
      {152, 188, 16, 8},    // BGRAF32, SatComp
      {1100, 1136, 122, 2}, // RGBU16, Saturation Lut3D SatComp ChromaBlend Scaled
      {583, 619, 64, 7},    // RGBF32Planar, Scaled
      {964, 1000, 107, 1},  // BGRAU8, HR Saturation Lut3D ChromaBlend Scaled
  };
  for (const Case& c : cases) {
    const OutputStageBBody body = OutputStageBBodies<scalar::Lanes>()[OutputStageBKeyIndex(c.key)][c.column];
    EXPECT_EQ(OutputStageBFor<scalar::Lanes>(c.index / 9, c.index % 9), body) << c.index;
    EXPECT_EQ(OutputStageBFor<scalar::Lanes>(c.flipIndex / 9, c.flipIndex % 9), body) << c.flipIndex;
  }
}

TEST(OutputStageBBinding, KeyIndexRoundTrips) {
  for (int i = 0; i < kOutputStageBKeys; ++i) {
    const std::uint32_t key = OutputStageBKeyOfIndex(i);
    EXPECT_EQ(key & 4u, 0u);
    EXPECT_EQ(OutputStageBKeyIndex(key), i);
    EXPECT_EQ(OutputStageBKeyIndex(key | 4u), i);
  }
  // Groups count from 1, the array from 0. The six sizes add up to 576, the number of distinct
  // bodies.
  const int sizes[] = {84, 89, 100, 103, 110, 90};
  for (int g = 1; g <= kOutputStageBGroups; ++g) EXPECT_EQ(OutputStageBGroupSize(g), sizes[g - 1]);
}

}  // namespace
}  // namespace kestrix
