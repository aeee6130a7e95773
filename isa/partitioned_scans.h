#pragma once
// Scan orders and partition maps of coding modes 1-3. A scan gives, per scan
// position, the coefficient index in the block (horizontal frequency x block
// height + vertical frequency); a partition map gives, per scan position, the
// partition that holds the code following a coefficient at that position.
#include <array>
#include <cstdint>
#include "isa/build_namespace.h"

namespace kestrix {

using ScanOrder = uint8_t;
using PartitionMap = int8_t;

inline constexpr uint8_t ScanPlane0_8x8[64] = {
    0, 8, 1, 9, 2, 16, 24, 17, 10, 3, 11, 18, 25, 26, 19, 27,
    4, 32, 40, 33, 12, 5, 6, 13, 20, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};
inline constexpr uint8_t ScanPlane0_8x8_Mode3[64] = {
    0, 8, 1, 9, 2, 16, 24, 17, 10, 3, 11, 18, 25, 26, 19, 27,
    4, 32, 40, 33, 12, 5, 13, 20, 34, 41, 48, 56, 49, 42, 35, 28,
    21, 29, 36, 43, 50, 57, 58, 51, 44, 37, 45, 52, 59, 60, 53, 61,
    6, 14, 22, 30, 38, 46, 54, 62, 7, 15, 23, 31, 39, 47, 55, 63,
};
inline constexpr uint8_t ScanPlane0_4x4[16] = {
    0, 4, 1, 5, 2, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15,
};
inline constexpr uint8_t ScanPlane0_2x2[4] = {
    0, 2, 1, 3,
};
inline constexpr uint8_t ScanSingle[1] = {
    0,
};
inline constexpr uint8_t ScanDiff_8x4[32] = {
    0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 16, 20, 24, 28, 17, 21,
    10, 14, 3, 7, 11, 15, 18, 22, 25, 29, 26, 30, 19, 23, 27, 31,
};
inline constexpr uint8_t ScanDiff_4x2[8] = {
    0, 2, 4, 6, 1, 3, 5, 7,
};
inline constexpr uint8_t ScanDiff_2x1[2] = {
    0, 1,
};
inline constexpr uint8_t ScanPlane0_12x12[144] = {
    0, 12, 1, 13, 2, 24, 36, 25, 14, 3, 15, 26, 37, 38, 27, 39,
    4, 48, 60, 49, 16, 5, 6, 17, 28, 50, 61, 72, 84, 73, 62, 51,
    40, 29, 18, 7, 19, 30, 41, 52, 63, 74, 85, 86, 75, 64, 53, 42,
    31, 43, 54, 65, 76, 87, 88, 77, 66, 55, 67, 78, 89, 90, 79, 91,
    8, 96, 108, 97, 20, 9, 10, 21, 32, 98, 109, 120, 132, 121, 110, 99,
    44, 33, 22, 11, 23, 34, 45, 56, 100, 111, 122, 133, 134, 123, 112, 101,
    68, 57, 46, 35, 47, 58, 69, 80, 102, 113, 124, 135, 136, 125, 114, 103,
    92, 81, 70, 59, 71, 82, 93, 104, 115, 126, 137, 138, 127, 116, 105, 94,
    83, 95, 106, 117, 128, 139, 140, 129, 118, 107, 119, 130, 141, 142, 131, 143,
};
inline constexpr uint8_t ScanDiff_12x6[72] = {
    0, 6, 12, 18, 1, 7, 13, 19, 2, 8, 24, 30, 36, 42, 25, 31,
    14, 20, 3, 9, 15, 21, 26, 32, 37, 43, 38, 44, 27, 33, 39, 45,
    4, 10, 48, 54, 60, 66, 49, 55, 16, 22, 5, 11, 17, 23, 28, 34,
    50, 56, 61, 67, 62, 68, 51, 57, 40, 46, 29, 35, 41, 47, 52, 58,
    63, 69, 64, 70, 53, 59, 65, 71,
};

namespace partition_map_detail {

// Builds a map of `kEntries` from the first position of partitions 1, 2 and 3.
template <int kEntries>
constexpr std::array<int8_t, kEntries> Ranges(int first1, int first2, int first3) {
  std::array<int8_t, kEntries> map{};
  for (int p = 0; p < kEntries; ++p) map[p] = static_cast<int8_t>((p >= first1) + (p >= first2) + (p >= first3));
  return map;
}

}  // namespace partition_map_detail

inline constexpr auto PartitionMapMode1Plane0 = partition_map_detail::Ranges<64>(3, 15, 31);
inline constexpr auto PartitionMapMode1Diff = partition_map_detail::Ranges<32>(1, 7, 15);
inline constexpr auto PartitionMapMode2Plane0 = partition_map_detail::Ranges<144>(3, 15, 63);
inline constexpr auto PartitionMapMode2Diff = partition_map_detail::Ranges<72>(1, 7, 31);
// Coding mode 3 codes its first 64 (plane 0) and 32 (difference planes) scan
// positions like coding mode 2; its full-scale blocks have 72 positions, and
// the positions past those belong to partition 3, as they do in coding mode 2.
// The maps cover all 72 so that no reader indexes past them.
inline constexpr int kMode3FullPositions = 72;
inline constexpr auto PartitionMapMode3Plane0 = partition_map_detail::Ranges<kMode3FullPositions>(3, 15, 63);
inline constexpr auto PartitionMapMode3Diff = partition_map_detail::Ranges<kMode3FullPositions>(1, 7, 31);

// What DecodePartitionedBlock needs for one plane of one coding mode at one
// scale. `scan` is null where the block has no scan order of its own (coding
// mode 3 at full scale).
struct PartitionedBlockParams {
  int positions;  // N
  const ScanOrder* scan;
  const PartitionMap* map;
  int limit;
  int mapEntries;  // scan positions the map covers
};

struct PartitionedScaleParams {
  PartitionedBlockParams plane0;
  PartitionedBlockParams diff;
};

inline namespace KX_BUILD_NAMESPACE {

// Coding modes 1-3, scale index 0 (full) to 3 (eighth).
constexpr PartitionedScaleParams PartitionedParams(int codingMode, int scale) {
  const int limit = 4 - scale;
  switch (codingMode) {
    case 1: {
      const PartitionMap* p0 = PartitionMapMode1Plane0.data();
      const PartitionMap* d = PartitionMapMode1Diff.data();
      switch (scale) {
        case 0: return {{64, ScanPlane0_8x8, p0, limit, 64}, {32, ScanDiff_8x4, d, limit, 32}};
        case 1: return {{16, ScanPlane0_4x4, p0, limit, 64}, {8, ScanDiff_4x2, d, limit, 32}};
        case 2: return {{4, ScanPlane0_2x2, p0, limit, 64}, {2, ScanDiff_2x1, d, limit, 32}};
        default: return {{1, ScanSingle, p0, limit, 64}, {1, ScanSingle, d, limit, 32}};
      }
    }
    case 2: {
      const PartitionMap* p0 = PartitionMapMode2Plane0.data();
      const PartitionMap* d = PartitionMapMode2Diff.data();
      switch (scale) {
        case 0: return {{144, ScanPlane0_12x12, p0, limit, 144}, {72, ScanDiff_12x6, d, limit, 72}};
        case 1: return {{64, ScanPlane0_8x8, p0, limit, 144}, {32, ScanDiff_8x4, d, limit, 72}};
        case 2: return {{16, ScanPlane0_4x4, p0, limit, 144}, {8, ScanDiff_4x2, d, limit, 72}};
        default: return {{4, ScanPlane0_2x2, p0, limit, 144}, {2, ScanDiff_2x1, d, limit, 72}};
      }
    }
    default: {
      const PartitionMap* p0 = PartitionMapMode3Plane0.data();
      const PartitionMap* d = PartitionMapMode3Diff.data();
      constexpr int n = kMode3FullPositions;
      switch (scale) {
        case 0: return {{n, nullptr, p0, limit, n}, {n, nullptr, d, limit, n}};
        case 1: return {{64, ScanPlane0_8x8_Mode3, p0, limit, n}, {32, ScanDiff_8x4, d, limit, n}};
        case 2: return {{16, ScanPlane0_4x4, p0, limit, n}, {8, ScanDiff_4x2, d, limit, n}};
        default: return {{4, ScanPlane0_2x2, p0, limit, n}, {2, ScanDiff_2x1, d, limit, n}};
      }
    }
  }
}

}  // namespace KX_BUILD_NAMESPACE
}  // namespace kestrix
