#pragma once
// Sinks and noise stand-ins for driving the coding-mode-0 tile loop in tests.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "isa/coefficient_decode.h"

namespace kestrix::test {

// Keeps every macroblock's four arrays (64, 64, 32, 32 values) and the order
// of the store steps.
struct RecordSink {
  struct Record {
    std::array<int16_t, 64> y0;
    std::array<int16_t, 64> y1;
    std::array<int16_t, 32> a;
    std::array<int16_t, 32> b;
  };
  explicit RecordSink(unsigned macroblocks, int16_t initial = 0) : records(macroblocks) {
    for (Record& r : records) {
      r.y0.fill(initial);
      r.y1.fill(initial);
      r.a.fill(initial);
      r.b.fill(initial);
    }
  }
  unsigned blocksPerRow = 0;
  std::vector<Record> records;
  std::vector<int> stores;  // Mode0Block values in call order
  unsigned arraysCalls = 0;

  Mode0Arrays Arrays(unsigned row, unsigned column) {
    ++arraysCalls;
    Record& r = records.at(row * blocksPerRow + column);
    return {r.y0.data(), r.y1.data(), r.a.data(), r.b.data()};
  }
  void Store(Mode0Block block, const Mode0Arrays&) { stores.push_back(static_cast<int>(block)); }
};

// Noise off: zeros, with the generator advanced as the real fillers do
// (four steps for a luma block, one for a colour-difference block).
struct ZeroNoise {
  static void Plane0Block8x8Mode0(int16_t* block, uint64_t state[2], const int16_t*) {
    std::fill(block, block + 64, int16_t{0});
    for (int i = 0; i < 4; ++i) NoiseGeneratorStep(state);
  }
  static void DiffBlock8x4Mode0(int16_t* block, uint64_t state[2], const int16_t*) {
    std::fill(block, block + 32, int16_t{0});
    NoiseGeneratorStep(state);
  }
};

// Fills with a recognisable value and logs the fills.
struct MarkerNoise {
  static inline std::vector<char> log;
  static constexpr int16_t kLuma = 111;
  static constexpr int16_t kChroma = -77;
  static void Plane0Block8x8Mode0(int16_t* block, uint64_t state[2], const int16_t*) {
    log.push_back('L');
    std::fill(block, block + 64, kLuma);
    for (int i = 0; i < 4; ++i) NoiseGeneratorStep(state);
  }
  static void DiffBlock8x4Mode0(int16_t* block, uint64_t state[2], const int16_t*) {
    log.push_back('C');
    std::fill(block, block + 32, kChroma);
    NoiseGeneratorStep(state);
  }
};

inline std::array<uint32_t, 64> UnitFactors64() {
  std::array<uint32_t, 64> f;
  f.fill(65536);
  return f;
}
inline std::array<uint32_t, 32> UnitFactors32() {
  std::array<uint32_t, 32> f;
  f.fill(65536);
  return f;
}

// A buffer holding `bytes` followed by the read-ahead margin.
inline std::vector<uint8_t> WithMargin(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() + kBitstreamReadAhead, 0);
  return bytes;
}

}  // namespace kestrix::test
