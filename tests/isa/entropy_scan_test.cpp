// Scan orders and partition maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "isa/coefficient_scans.h"
#include "isa/partitioned_scans.h"

namespace kestrix {
namespace {

template <typename T>
bool IsPermutation(const T* scan, int n) {
  std::vector<int> sorted(scan, scan + n);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < n; ++i) {
    if (sorted[i] != i) return false;
  }
  return true;
}

TEST(EntropyScans, EveryScanIsAPermutationStartingAtTheFirstCoefficient) {
  struct Case {
    const char* name;
    const uint8_t* scan;
    int n;
  };
  const Case cases[] = {
      {"ScanPlane0_8x8", ScanPlane0_8x8, 64},   {"ScanPlane0_8x8_Mode3", ScanPlane0_8x8_Mode3, 64},
      {"ScanPlane0_4x4", ScanPlane0_4x4, 16},   {"ScanPlane0_2x2", ScanPlane0_2x2, 4},
      {"ScanSingle", ScanSingle, 1},            {"ScanDiff_8x4", ScanDiff_8x4, 32},
      {"ScanDiff_4x2", ScanDiff_4x2, 8},        {"ScanDiff_2x1", ScanDiff_2x1, 2},
      {"ScanPlane0_12x12", ScanPlane0_12x12, 144}, {"ScanDiff_12x6", ScanDiff_12x6, 72},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(IsPermutation(c.scan, c.n)) << c.name;
    EXPECT_EQ(c.scan[0], 0) << c.name;
  }
  EXPECT_TRUE(IsPermutation(ScanLuma, 64));
  EXPECT_TRUE(IsPermutation(ScanChroma, 32));
}

// The luma scan is the classic zig-zag over the anti-diagonals of the 8 x 8
// block (row v, column u), starting to the right, in the position layout
// 8u + v.
TEST(EntropyScans, LumaScanIsTheZigZag) {
  std::vector<int> zigZag;
  for (int diagonal = 0; diagonal < 15; ++diagonal) {
    for (int i = 0; i < 8; ++i) {
      const int v = diagonal % 2 ? i : diagonal - i;  // odd diagonals run down-left
      const int u = diagonal - v;
      if (u >= 0 && u < 8 && v >= 0 && v < 8) zigZag.push_back(8 * u + v);
    }
  }
  EXPECT_EQ(std::vector<int>(ScanLuma, ScanLuma + 64), zigZag);
}

// Scan positions, scan order and map of each coding mode and scale, plane 0
// and difference planes (the round trips take them from the same place, so
// they would not notice a wrong one).
TEST(EntropyScans, PartitionedBlockParametersByModeAndScale) {
  struct Case {
    int mode, scale;
    int plane0Positions, diffPositions;
    const uint8_t* plane0Scan;
    const uint8_t* diffScan;
  };
  const Case cases[] = {
      {1, 0, 64, 32, ScanPlane0_8x8, ScanDiff_8x4},      {1, 1, 16, 8, ScanPlane0_4x4, ScanDiff_4x2},
      {1, 2, 4, 2, ScanPlane0_2x2, ScanDiff_2x1},        {1, 3, 1, 1, ScanSingle, ScanSingle},
      {2, 0, 144, 72, ScanPlane0_12x12, ScanDiff_12x6},  {2, 1, 64, 32, ScanPlane0_8x8, ScanDiff_8x4},
      {2, 2, 16, 8, ScanPlane0_4x4, ScanDiff_4x2},       {2, 3, 4, 2, ScanPlane0_2x2, ScanDiff_2x1},
      {3, 0, 72, 72, nullptr, nullptr},                  {3, 1, 64, 32, ScanPlane0_8x8_Mode3, ScanDiff_8x4},
      {3, 2, 16, 8, ScanPlane0_4x4, ScanDiff_4x2},       {3, 3, 4, 2, ScanPlane0_2x2, ScanDiff_2x1},
  };
  const int8_t* plane0Maps[] = {PartitionMapMode1Plane0.data(), PartitionMapMode2Plane0.data(),
                                PartitionMapMode3Plane0.data()};
  const int8_t* diffMaps[] = {PartitionMapMode1Diff.data(), PartitionMapMode2Diff.data(),
                              PartitionMapMode3Diff.data()};
  for (const Case& c : cases) {
    const PartitionedScaleParams params = PartitionedParams(c.mode, c.scale);
    EXPECT_EQ(params.plane0.positions, c.plane0Positions) << c.mode << "/" << c.scale;
    EXPECT_EQ(params.diff.positions, c.diffPositions) << c.mode << "/" << c.scale;
    EXPECT_EQ(params.plane0.scan, c.plane0Scan) << c.mode << "/" << c.scale;
    EXPECT_EQ(params.diff.scan, c.diffScan) << c.mode << "/" << c.scale;
    EXPECT_EQ(params.plane0.map, plane0Maps[c.mode - 1]) << c.mode << "/" << c.scale;
    EXPECT_EQ(params.diff.map, diffMaps[c.mode - 1]) << c.mode << "/" << c.scale;
  }
}

// The first N positions of a larger scan are the N-position scan of the
// low-frequency corner, so a reduced decode reads the corner in the full order.
TEST(EntropyScans, ReducedScansAreTheCornerOfTheLargerOnes) {
  struct Case {
    const char* name;
    const uint8_t* large;
    int largeHeight;
    const uint8_t* small;
    int smallHeight;
    int n;
  };
  const Case cases[] = {
      {"12x12 -> 8x8", ScanPlane0_12x12, 12, ScanPlane0_8x8, 8, 64},
      {"8x8 -> 4x4", ScanPlane0_8x8, 8, ScanPlane0_4x4, 4, 16},
      {"8x8 mode 3 -> 4x4", ScanPlane0_8x8_Mode3, 8, ScanPlane0_4x4, 4, 16},
      {"4x4 -> 2x2", ScanPlane0_4x4, 4, ScanPlane0_2x2, 2, 4},
      {"12x6 -> 8x4", ScanDiff_12x6, 6, ScanDiff_8x4, 4, 32},
      {"8x4 -> 4x2", ScanDiff_8x4, 4, ScanDiff_4x2, 2, 8},
      {"4x2 -> 2x1", ScanDiff_4x2, 2, ScanDiff_2x1, 1, 2},
  };
  for (const Case& c : cases) {
    for (int p = 0; p < c.n; ++p) {
      const int u = c.large[p] / c.largeHeight;
      const int v = c.large[p] % c.largeHeight;
      ASSERT_LT(v, c.smallHeight) << c.name << " position " << p;
      EXPECT_EQ(u * c.smallHeight + v, c.small[p]) << c.name << " position " << p;
    }
  }
}

TEST(EntropyScans, EighthScaleKeepsFiveColourDifferencePositions) {
  std::vector<int> kept;
  for (int k = 0; k < kChromaPositions; ++k) {
    if (ScanChromaEighth[k] >= 0) {
      EXPECT_EQ(ScanChromaEighth[k], ScanChroma[k]);
      kept.push_back(ScanChromaEighth[k]);
    }
  }
  EXPECT_EQ(kept, (std::vector<int>{0, 4, 12, 20, 28}));
}

TEST(EntropyScans, PartitionMapsByRange) {
  struct Case {
    const char* name;
    const int8_t* map;
    int entries;
    int first[3];  // first position of partitions 1, 2, 3
  };
  const Case cases[] = {
      {"mode 1 plane 0", PartitionMapMode1Plane0.data(), 64, {3, 15, 31}},
      {"mode 1 difference", PartitionMapMode1Diff.data(), 32, {1, 7, 15}},
      {"mode 2 plane 0", PartitionMapMode2Plane0.data(), 144, {3, 15, 63}},
      {"mode 2 difference", PartitionMapMode2Diff.data(), 72, {1, 7, 31}},
      {"mode 3 plane 0", PartitionMapMode3Plane0.data(), 72, {3, 15, 63}},
      {"mode 3 difference", PartitionMapMode3Diff.data(), 72, {1, 7, 31}},
  };
  for (const Case& c : cases) {
    for (int p = 0; p < c.entries; ++p) {
      const int expected = (p >= c.first[0]) + (p >= c.first[1]) + (p >= c.first[2]);
      ASSERT_EQ(c.map[p], expected) << c.name << " position " << p;
    }
  }
}

// In coding modes 2 and 3 at the reduced scales every position below N - 1
// maps below the limit and N - 1 maps to it; coding mode 1 keeps that only
// where the partitions line up.
TEST(EntropyScans, ReducedLimitsMeetTheMaps) {
  for (int mode = 1; mode <= 3; ++mode) {
    for (int scale = 0; scale < 4; ++scale) {
      const PartitionedScaleParams params = PartitionedParams(mode, scale);
      for (const PartitionedBlockParams& block : {params.plane0, params.diff}) {
        EXPECT_EQ(block.limit, 4 - scale);
        if (scale == 0 || mode == 1) continue;
        for (int p = 0; p + 1 < block.positions; ++p) EXPECT_LT(block.map[p], block.limit) << mode << "/" << scale;
        EXPECT_EQ(block.map[block.positions - 1], block.limit) << mode << "/" << scale;
      }
    }
  }
}

}  // namespace
}  // namespace kestrix
