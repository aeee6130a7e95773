#pragma once
// Per-frequency factors of the scaled inverse transforms, indexed
// [coding mode 0..3][output scale 0..3 (full, half, quarter, eighth)][k].
// A row serves an N-point transform producing N samples from a block
// dimension coded with M frequencies: entry k < N is base_N(k) * sqrt(N/M),
// tapered at the two highest frequencies in the reduced plane-0 rows;
// entries k >= N are 0. Coding-mode-0 rows hold 1.0 and are not used.

namespace kestrix {

struct TransformFactors {
  static const float Plane0Horizontal[4][4][12];
  static const float Plane0Vertical[4][4][12];
  static const float DifferenceHorizontal[4][4][12];
  static const float DifferenceVertical[4][4][12];
};

}  // namespace kestrix
