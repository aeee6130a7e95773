#pragma once
// Splatted parameter blocks and random inputs for the table-B stage tests.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kestrix::testing {

// n splats, 16-byte aligned, each holding one value in all four lanes.
struct Splats {
  explicit Splats(std::initializer_list<float> values) : data(values.size() * 4) {
    int i = 0;
    for (float v : values) Set(i++, v);
  }
  explicit Splats(int n) : data(static_cast<std::size_t>(n) * 4) {}
  void Set(int i, float v) {
    for (int l = 0; l < 4; ++l) data[4 * i + l] = v;
  }
  const float* get() const { return data.data(); }
  float* get() { return data.data(); }
  // The splats seen as a parameter block.
  template <class Block>
  const Block* as() const {
    return reinterpret_cast<const Block*>(data.data());
  }
  std::vector<float> data;
};

inline bool SameFloat(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  std::uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

// Values that reach the stages: mostly plausible, sometimes extreme.
inline float RandomLevel(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 15);
  switch (pick(rng)) {
    case 0: return 0.0f;
    case 1: return std::numeric_limits<float>::quiet_NaN();
    case 2: return std::numeric_limits<float>::infinity();
    case 3: return -std::numeric_limits<float>::infinity();
    case 4: return 1e30f;
    case 5: return -70000.0f;
    default: return std::uniform_real_distribution<float>(-2000.0f, 70000.0f)(rng);
  }
}

}  // namespace kestrix::testing
