#pragma once
// A camera-like test image for the coding-mode-0 encoder: a ramp with ripples,
// a sharp edge through blocks and fine texture in plane 0, smooth colour
// differences.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/support/image_encoder.h"

namespace kestrix::test {

inline Mode0Planes Mode0TestImage(uint16_t width, uint16_t height) {
  Mode0Planes planes;
  planes.width = width;
  planes.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 300 + 3000.0 * x / width + 400 * std::sin(y * 0.4) * std::cos(x * 0.23);
      if (x > width / 3 && y > height / 2) v -= 900;  // a sharp edge through blocks
      v += ((x * 7 + y * 13) % 11) - 5;              // fine texture
      planes.plane0.push_back(static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0)));
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      planes.a.push_back(static_cast<int16_t>(600 * std::sin(x * 0.1) - 2 * y));
      planes.b.push_back(static_cast<int16_t>(-400 + 9 * x - 500 * std::cos(y * 0.3)));
    }
  }
  return planes;
}

}  // namespace kestrix::test
