#pragma once
// Random planes around a table-B block and an output block with guard bytes
// around it, for the body tests.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/output_stage_b_harness.h"

namespace kestrix::testing {

struct Planes {
  static constexpr std::uint32_t kStride = 48, kRows = 12;
  std::vector<std::uint16_t> p0 = std::vector<std::uint16_t>(kStride * kRows);
  std::vector<std::int16_t> a = std::vector<std::int16_t>(kStride / 2 * kRows / 2);
  std::vector<std::int16_t> b = std::vector<std::int16_t>(kStride / 2 * kRows / 2);

  void Fill(std::mt19937& rng, bool extremes) {
    std::uniform_int_distribution<int> sample(extremes ? 0 : 200, extremes ? 65535 : 40000);
    std::uniform_int_distribution<int> difference(extremes ? -32768 : -2500, extremes ? 32767 : 2500);
    for (auto& v : p0) v = static_cast<std::uint16_t>(sample(rng));
    for (auto& v : a) v = static_cast<std::int16_t>(difference(rng));
    for (auto& v : b) v = static_cast<std::int16_t>(difference(rng));
  }
  void Attach(BodyHarness& h) const {
    h.plane0 = p0.data();
    h.planeA = a.data();
    h.planeB = b.data();
    h.stride = kStride;
  }
};

// Block positions inside Planes: full-resolution blocks pair (fx, fy) with
// (fx / 2, fy / 2); scaled blocks read around (x + rectX, y + rectY).
struct Positions {
  std::uint64_t blockPos, posFull, posDiff;
  static std::uint64_t Pack(std::int64_t x, std::int64_t y) {
    return static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32;
  }
  static Positions Random(std::mt19937& rng, bool scaled) {
    if (scaled) {
      std::uniform_int_distribution<int> x(0, 20), y(0, 6), xd(0, 15), yd(0, 4);
      return {Pack(x(rng), y(rng)), Pack(-12345, 777), Pack(xd(rng), yd(rng))};
    }
    std::uniform_int_distribution<int> dx(1, 14), dy(1, 4);
    const int cx = dx(rng), cy = dy(rng);
    return {Pack(999, -5), Pack(2 * cx, 2 * cy), Pack(cx, cy)};
  }
};

// Two rows of eight pixels (three planes of two rows for the planar
// formats) with guard bytes before, between and after.
struct OutputBlock {
  static constexpr int kGuard = 64;
  static constexpr std::uint8_t kCanary = 0xA5;
  int column;
  std::size_t rowBytes, planeBytes;
  std::vector<std::uint8_t> bytes;

  explicit OutputBlock(int formatColumn) : column(formatColumn) {
    const bool planar = column == 5 || column == 7;
    rowBytes = 8 * static_cast<std::size_t>(kBytesPerPixel[column]);
    planeBytes = planar ? 2 * rowBytes : 0;
    bytes.assign(2 * kGuard + (planar ? 3 * planeBytes : 2 * rowBytes + kGuard), kCanary);
  }
  // Element distance between planar planes: both rows of one plane.
  std::uint32_t PlaneSize() const { return 16; }
  std::uint8_t* Row(int r) {
    const bool planar = planeBytes != 0;
    return bytes.data() + kGuard + (planar ? r * rowBytes : r * (rowBytes + kGuard));
  }
  // Whether every byte outside the written pixels still holds the canary.
  bool GuardsIntact() const {
    std::vector<bool> written(bytes.size(), false);
    const bool planar = planeBytes != 0;
    for (int r = 0; r < 2; ++r)
      for (int p = 0; p < (planar ? 3 : 1); ++p) {
        const std::size_t start = kGuard + (planar ? r * rowBytes + p * planeBytes : r * (rowBytes + kGuard));
        for (std::size_t i = 0; i < rowBytes; ++i) written[start + i] = true;
      }
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if (!written[i] && bytes[i] != kCanary) return false;
    return true;
  }
  // Same pixels: bytes for the integer formats, floats (any NaN equal to
  // any NaN) for the float formats.
  bool SamePixels(const OutputBlock& other) const {
    if (column < 6) return bytes == other.bytes;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      float x, y;
      std::memcpy(&x, &bytes[i], 4);
      std::memcpy(&y, &other.bytes[i], 4);
      if (std::isnan(x) && std::isnan(y)) continue;
      if (std::memcmp(&bytes[i], &other.bytes[i], 4) != 0) return false;
    }
    return true;
  }
};

// A record whose stages pass values through (input curve 0.5 v, difference
// curve the identity, floor 8, black 0, unit gains, identity matrices, quad
// weights 0.25, output scale 0.5 into an identity f32 table) and planes whose
// plane-0 samples tell their position apart, without colour differences.
struct ProbeFrame {
  Planes planes;
  BodyHarness harness;
  ProbeFrame() {
    FrameProcessingConstants& r = harness.record();
    const float curve[7] = {0, 0, 0, 0.5f, 0, 0, 0};
    r.blackModelLinear[0] = curve[0];
    r.blackModelLinear[1] = curve[1];
    r.blackModelQuadratic[0] = curve[2];
    r.blackModelQuadratic[1] = curve[3];
    r.blackModelQuadratic[2] = curve[4];
    r.blackModelReference = curve[5];
    r.blackAtReference = curve[6];
    r.stageCode = 8.0f;
    r.inputBlackLevel = 0.0f;
    for (int c = 0; c < 3; ++c) r.whiteBalanceGains[c] = 1.0f;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(r.matrix, identity, sizeof identity);
    r.curveIndexScale = 0.5f;
    for (int i = 0; i < 40; ++i) r.chromaWeights[i] = 0.25f;
    r.rectX = 4;
    r.rectY = 2;
    for (std::uint32_t i = 0; i < kOutputTableEntries; ++i) r.outputTable.f32[i] = static_cast<float>(i);
    for (std::size_t i = 0; i < planes.p0.size(); ++i) {
      const std::size_t row = i / Planes::kStride, column = i % Planes::kStride;
      planes.p0[i] = static_cast<std::uint16_t>(1000 + 40 * row + 2 * column);
    }
    for (auto& v : planes.a) v = 0;
    for (auto& v : planes.b) v = 0;
    planes.Attach(harness);
  }
  // One block of member `key` in the output's format at the positions of
  // the probe tests, through the bodies of lane set L.
  template <class L = scalar::Lanes>
  void Run(std::uint32_t key, OutputBlock& out) {
    harness.planeSize = out.PlaneSize();
    const OutputStageBContext* ctx = harness.Build();
    const Positions at{Positions::Pack(6, 3), Positions::Pack(10, 4), Positions::Pack(5, 2)};
    OutputStageBFor<L>(key, static_cast<std::uint32_t>(out.column))(ctx, out.Row(0), out.Row(1), at.blockPos,
                                                                     at.posFull, at.posDiff);
  }
};

}  // namespace kestrix::testing
