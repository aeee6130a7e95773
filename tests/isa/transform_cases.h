#pragma once
// Every inverse transform as a uniform test subject: its geometry, its output
// range, the scalar reference and the vector builds, and an independent double-precision
// model (sums of cosine basis functions) to check it against.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrix::test {

using TransformCall =
    std::function<void(std::uint16_t* destination, std::int32_t pitch, const std::int16_t* coefficients)>;

struct TransformCase {
  std::string name;
  int coefficientCount;
  int horizontalFrequencies;  // U of the UxV block layout (index u * V + v)
  int verticalFrequencies;    // V
  int rows, columns;          // output samples
  bool plane0;                // 0..4095 with offset 2048, else -2048..2047
  bool scaled;                // a member of coding modes 1 to 3
  TransformCall scalar, vector;  // vector: the SSE 4.1 build
  // Basis weight of horizontal frequency u at output column n, and of
  // vertical frequency v at output row r; the model sample is the sum of
  // X(u, v) * horizontal(u, n) * vertical(v, r).
  std::function<double(int u, int n)> horizontal;
  std::function<double(int v, int r)> vertical;
  // The SSE 4.1, AVX and AVX2 builds, in the order of kVectorBuilds.
  std::array<TransformCall, 3> builds;
};

// All transforms, each scaled member with every factor row a kernel gives it.
const std::vector<TransformCase>& AllTransformCases();

// Output canvas: rows of kCanvasStride samples around the block, pre-filled
// with a sentinel so stray writes show.
constexpr int kCanvasStride = 32;
constexpr int kCanvasColumn = 8;
constexpr std::uint16_t kSentinel = 0xA55A;

struct TransformRun {
  std::vector<std::uint16_t> canvas;
  bool strayWrite = false;
  std::int32_t Sample(const TransformCase& c, int row, int column) const;
};

TransformRun RunTransform(const TransformCase& c, const TransformCall& call,
                          const std::vector<std::int16_t>& coefficients);

// The double model's sample, rounded and clamped like the transform's output.
double ModelSample(const TransformCase& c, const std::vector<std::int16_t>& coefficients, int row, int column);

// Gain of frequency k in a factor row serving N samples of M coded
// frequencies: sqrt(N / M), tapered at the top of the reduced plane-0 rows.
double RowGain(int n, int m, bool tapered, int k);

// Orthonormal N-point inverse DCT-II basis.
double OrthonormalBasis(int n, int k, int x);

}  // namespace kestrix::test
