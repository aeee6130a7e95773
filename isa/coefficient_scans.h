#pragma once
// Scan orders of coding mode 0: the k-th coefficient in coding order goes to
// position scan[k] of its block (position = horizontal frequency x block height
// + vertical frequency).
#include <array>
#include <cstdint>

namespace kestrix {

inline constexpr int kLumaPositions = 64;    // 8 x 8
inline constexpr int kChromaPositions = 32;  // 8 x 4

// A negative entry is a drop mark: the coefficient is decoded and discarded.
using Mode0Scan = int8_t;

inline constexpr int8_t ScanLuma[kLumaPositions] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
    33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
    28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
    23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

inline constexpr int8_t ScanChroma[kChromaPositions] = {
    0, 4,  8,  12, 1,  5,  2,  6,  9,  13, 16, 20, 24, 28, 17, 21,
    10, 14, 3, 7,  11, 15, 18, 22, 25, 29, 26, 30, 19, 23, 27, 31,
};

inline constexpr int8_t kDropMark = -1;

// Eighth scale keeps horizontal frequencies 0, 1, 3, 5 and 7 at vertical
// frequency 0 of a colour-difference block: coding indices 0, 1, 3, 11, 13.
inline constexpr std::array<int8_t, kChromaPositions> ScanChromaEighth = [] {
  std::array<int8_t, kChromaPositions> scan{};
  for (int k = 0; k < kChromaPositions; ++k) {
    const bool kept = k == 0 || k == 1 || k == 3 || k == 11 || k == 13;
    scan[k] = kept ? ScanChroma[k] : kDropMark;
  }
  return scan;
}();

// The colour-difference positions an eighth-scale decode keeps, in order.
inline constexpr int kEighthChromaKept = 5;
inline constexpr int8_t kEighthChromaPositions[kEighthChromaKept] = {0, 4, 12, 20, 28};

}  // namespace kestrix
