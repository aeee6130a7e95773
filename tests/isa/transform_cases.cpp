/*
 * Builds a table of inverse transform cases and supplies the two sides a test compares: a kernel's
 * output and a double-precision model of it. BuildCases wraps kernels of differing signatures into
 * one call shape and pairs each with the basis functions its output should follow.
 * AllTransformCases runs that once per vector lane set and merges the results into a single list.
 * RunTransform then executes one call on a sentinel-filled canvas, TransformRun::Sample reads a
 * result back, and ModelSample computes the expected value from the same coefficients.
 */
#include "transform_cases.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "isa/inverse_transforms.h"
#include "isa/transform_factors.h"
#include "isa/twelve_point_transforms.h"

namespace kestrix::test {
namespace {

using Scalar = InverseTransforms<scalar::Lanes>;
using Scalar12 = TwelvePointTransforms<scalar::Lanes>;

// Mean of `width` neighbouring samples of the orthonormal N-point basis.
double BoxBasis(int n, int width, int k, int x) {
  double sum = 0;
  // Output x covers samples width * x to width * x + width - 1, so with width 2 output 1 averages
  // samples 2 and 3.
  for (int j = 0; j < width; ++j) sum += OrthonormalBasis(n, k, width * x + j);
  return sum / width;
}

// Signed and unsigned variants of one integer type may alias, so difference kernels can write
// straight into the unsigned canvas.
std::int16_t* AsSigned(std::uint16_t* p) { return reinterpret_cast<std::int16_t*>(p); }

template <class Function>
TransformCall Mode0Plane0(Function f) {
  return [f](std::uint16_t* d, std::int32_t pitch, const std::int16_t* c) { f(d, pitch, c); };
}
template <class Function>
TransformCall Mode0Difference(Function f) {
  return [f](std::uint16_t* d, std::int32_t pitch, const std::int16_t* c) { f(AsSigned(d), pitch, c); };
}
template <class Function>
TransformCall ScaledPlane0(Function f, const float* h, const float* vf) {
  // The factor pointers are captured, not the rows they point to, so the tables must outlive the
  // case.
  return [f, h, vf](std::uint16_t* d, std::int32_t pitch, const std::int16_t* c) { f(d, pitch, c, h, vf); };
}
template <class Function>
TransformCall ScaledDifference(Function f, const float* h, const float* vf) {
  return [f, h, vf](std::uint16_t* d, std::int32_t pitch, const std::int16_t* c) {
    f(AsSigned(d), pitch, c, h, vf);
  };
}

// Row geometry of TransformFactors, written out from the definition:
// {N, M, tapered} per [mode][scale] for the four tables.
struct RowShape {
  int n, m;
  bool tapered;
};
struct RowShapes {
  RowShape plane0Horizontal, plane0Vertical, differenceHorizontal, differenceVertical;
};
// Mode 0 stays zeroed because its cases take no factor rows and never index this table. M can be
// smaller than N: {8, 6} gives a gain of sqrt(8 / 6), about 1.155.
const RowShapes kShapes[4][4] = {
    {},
    {{{8, 8, false}, {8, 8, false}, {8, 8, false}, {4, 4, false}},
     {{4, 8, true}, {4, 8, true}, {4, 8, false}, {2, 4, false}},
     {{2, 8, false}, {2, 8, false}, {2, 8, false}, {1, 4, false}},
     {{1, 8, false}, {1, 8, false}, {1, 8, false}, {1, 4, false}}},
    {{{12, 12, false}, {12, 12, false}, {12, 12, false}, {6, 6, false}},
     {{8, 12, true}, {8, 12, true}, {8, 12, false}, {4, 6, false}},
     {{4, 12, true}, {4, 12, true}, {4, 12, false}, {2, 6, false}},
     {{2, 12, false}, {2, 12, false}, {2, 12, false}, {1, 6, false}}},
    {{{12, 12, false}, {6, 6, false}, {12, 12, false}, {6, 6, false}},
     {{8, 12, true}, {8, 6, true}, {8, 12, false}, {4, 6, false}},
     {{4, 12, true}, {4, 6, true}, {4, 12, false}, {2, 6, false}},
     {{2, 12, false}, {2, 6, false}, {2, 12, false}, {1, 6, false}}},
};

// A factor row serving N samples acts as the N-point orthonormal transform
// times its gain, with zero weight for frequencies N and above (a one-sample
// row gives every output sample the same value).
std::function<double(int, int)> ScaledBasis(RowShape shape) {
  // The shape is captured by value since the returned function outlives the parameter. In mode 1
  // scale 3 the 2x1 case has N = 1 horizontally: frequency 0 weighs sqrt(1 / 8), about 0.354, in
  // both columns and frequency 1 weighs nothing.
  return [shape](int k, int x) {
    return k < shape.n ? RowGain(shape.n, shape.m, shape.tapered, k) * OrthonormalBasis(shape.n, k, x) : 0.0;
  };
}

// The cases with the vector build of lane set V.
template <class V>
std::vector<TransformCase> BuildCases() {
  using Vector = InverseTransforms<V>;
  using Vector12 = TwelvePointTransforms<V>;
  std::vector<TransformCase> cases;
  auto basis = [](int n) { return [n](int k, int x) { return OrthonormalBasis(n, k, x); }; };
  auto box = [](int n, int width) { return [n, width](int k, int x) { return BoxBasis(n, width, k, x); }; };

  cases.push_back({"InverseTransform8x8", 64, 8, 8, 8, 8, true, false, Mode0Plane0(Scalar::InverseTransform8x8),
                   Mode0Plane0(Vector::InverseTransform8x8), basis(8), basis(8)});
  // Frequencies are listed horizontal first but output is listed rows first, hence 8, 4 followed
  // by 4, 8.
  cases.push_back({"InverseTransform8x4", 32, 8, 4, 4, 8, false, false, Mode0Difference(Scalar::InverseTransform8x4),
                   Mode0Difference(Vector::InverseTransform8x4), basis(8), basis(4)});
  // Averaging along each axis separately equals averaging the full-size output over 2x2 squares,
  // because the basis is a product of a horizontal and a vertical factor.
  cases.push_back({"InverseTransform8x8To4x4", 64, 8, 8, 4, 4, true, false,
                   Mode0Plane0(Scalar::InverseTransform8x8To4x4), Mode0Plane0(Vector::InverseTransform8x8To4x4),
                   box(8, 2), box(8, 2)});
  cases.push_back({"InverseTransform8x8To2x2", 64, 8, 8, 2, 2, true, false,
                   Mode0Plane0(Scalar::InverseTransform8x8To2x2), Mode0Plane0(Vector::InverseTransform8x8To2x2),
                   box(8, 4), box(8, 4)});
  // Both axes halve, from 8 columns to 4 and from 4 rows to 2, so each box is 2 wide over its own
  // transform length.
  cases.push_back({"InverseTransform8x4To4x2", 32, 8, 4, 2, 4, false, false,
                   Mode0Difference(Scalar::InverseTransform8x4To4x2),
                   Mode0Difference(Vector::InverseTransform8x4To4x2), box(8, 2), box(4, 2)});
  cases.push_back({"InverseTransform8x4To2x1", 32, 8, 4, 1, 2, false, false,
                   Mode0Difference(Scalar::InverseTransform8x4To2x1),
                   Mode0Difference(Vector::InverseTransform8x4To2x1), box(8, 4), box(4, 4)});

  // One row per kernel, expanded below into one case per factor row. The plane0 flag decides which
  // pair of function pointers is set; the other pair is null.
  struct Scaled {
    const char* name;
    int u, v, rows, columns;
    bool plane0;
    void (*scalarPlane0)(std::uint16_t*, std::int32_t, const std::int16_t*, const float*, const float*);
    void (*vectorPlane0)(std::uint16_t*, std::int32_t, const std::int16_t*, const float*, const float*);
    void (*scalarDifference)(std::int16_t*, std::int32_t, const std::int16_t*, const float*, const float*);
    void (*vectorDifference)(std::int16_t*, std::int32_t, const std::int16_t*, const float*, const float*);
    std::vector<std::pair<int, int>> rowsUsed;  // (coding mode, scale)
  };
  const Scaled scaled[] = {
      {"ScaledInverseTransform8x8", 8, 8, 8, 8, true, Scalar::ScaledInverseTransform8x8,
       Vector::ScaledInverseTransform8x8, nullptr, nullptr, {{1, 0}, {2, 1}, {3, 1}}},
      {"ScaledInverseTransform8x4", 8, 4, 4, 8, false, nullptr, nullptr, Scalar::ScaledInverseTransform8x4,
       Vector::ScaledInverseTransform8x4, {{1, 0}, {2, 1}, {3, 1}}},
      {"ScaledInverseTransform4x4", 4, 4, 4, 4, true, Scalar::ScaledInverseTransform4x4,
       Vector::ScaledInverseTransform4x4, nullptr, nullptr, {{1, 1}, {2, 2}, {3, 2}}},
      {"ScaledInverseTransform4x2", 4, 2, 2, 4, false, nullptr, nullptr, Scalar::ScaledInverseTransform4x2,
       Vector::ScaledInverseTransform4x2, {{1, 1}, {2, 2}, {3, 2}}},
      {"ScaledInverseTransform2x2", 2, 2, 2, 2, true, Scalar::ScaledInverseTransform2x2,
       Vector::ScaledInverseTransform2x2, nullptr, nullptr, {{1, 2}, {2, 3}, {3, 3}}},
      {"ScaledInverseTransform2x1", 2, 1, 1, 2, false, nullptr, nullptr, Scalar::ScaledInverseTransform2x1,
       Vector::ScaledInverseTransform2x1, {{1, 2}, {1, 3}, {2, 3}, {3, 3}}},
      {"ScaledInverseTransform12x12", 12, 12, 12, 12, true, Scalar12::ScaledInverseTransform12x12,
       Vector12::ScaledInverseTransform12x12, nullptr, nullptr, {{2, 0}}},
      {"ScaledInverseTransform12x6", 12, 6, 6, 12, false, nullptr, nullptr, Scalar12::ScaledInverseTransform12x6,
       Vector12::ScaledInverseTransform12x6, {{2, 0}}},
  };
  for (const Scaled& s : scaled) {
    for (auto [mode, scale] : s.rowsUsed) {
      // The same mode and scale select both the factors given to the kernel and the shape given to
      // the model, so kShapes must stay in step with TransformFactors.
      const RowShapes& shapes = kShapes[mode][scale];
      const float* h = s.plane0 ? TransformFactors::Plane0Horizontal[mode][scale]
                                : TransformFactors::DifferenceHorizontal[mode][scale];
      const float* vf = s.plane0 ? TransformFactors::Plane0Vertical[mode][scale]
                                 : TransformFactors::DifferenceVertical[mode][scale];
      const RowShape hs = s.plane0 ? shapes.plane0Horizontal : shapes.differenceHorizontal;
      const RowShape vs = s.plane0 ? shapes.plane0Vertical : shapes.differenceVertical;
      // Mode and scale go into the name because one kernel yields several cases. The conditionals
      // below evaluate just the chosen side, so the null pointers are never wrapped.
      TransformCase c{std::string(s.name) + " mode " + std::to_string(mode) + " scale " + std::to_string(scale),
                      s.u * s.v, s.u, s.v, s.rows, s.columns, s.plane0, true,
                      s.plane0 ? ScaledPlane0(s.scalarPlane0, h, vf) : ScaledDifference(s.scalarDifference, h, vf),
                      s.plane0 ? ScaledPlane0(s.vectorPlane0, h, vf) : ScaledDifference(s.vectorDifference, h, vf),
                      ScaledBasis(hs), ScaledBasis(vs)};
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

}  // namespace

double OrthonormalBasis(int n, int k, int x) {
  // Frequency 0 needs the smaller factor for unit norm. With n = 8 it is about 0.354, so a lone
  // first coefficient of 64 in an 8x8 block adds 64 / 8 = 8 to every sample.
  const double c = k == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n);
  return c * std::cos((2 * x + 1) * k * std::numbers::pi / (2 * n));
}

double RowGain(int n, int m, bool tapered, int k) {
  double taper = 1.0;
  // Tapering touches just the highest frequencies of 8- and 4-sample rows. For n = 8, m = 12, k =
  // 7 the gain is 0.816 * 5 / 8, about 0.510.
  if (tapered && n == 8 && k == 6) taper = 7.0 / 8;
  if (tapered && n == 8 && k == 7) taper = 5.0 / 8;
  if (tapered && n == 4 && k == 3) taper = 3.0 / 4;
  return std::sqrt(static_cast<double>(n) / m) * taper;
}

const std::vector<TransformCase>& AllTransformCases() {
  // A function-local static is built on first use and shared by later calls.
  static const std::vector<TransformCase> cases = [] {
    std::vector<TransformCase> all = BuildCases<sse41::Lanes>();
    // Without KX_AVX_BUILDS the other two entries remain empty functions, which throw if called.
    for (TransformCase& c : all) c.builds[0] = c.vector;
#if KX_AVX_BUILDS
    const std::vector<TransformCase> avx = BuildCases<avx::Lanes>(), avx2 = BuildCases<avx2::Lanes>();
    // Pairing by index works because all three lists come from the same template and so share one
    // order.
    for (std::size_t i = 0; i < all.size(); ++i) all[i].builds = {all[i].vector, avx[i].vector, avx2[i].vector};
#endif
    return all;
  }();
  return cases;
}

std::int32_t TransformRun::Sample(const TransformCase& c, int row, int column) const {
  // The block starts one row down and kCanvasColumn across, so row 0, column 0 is element 32 + 8 =
  // 40. RunTransform must use the same origin.
  const std::uint16_t raw = canvas[(row + 1) * kCanvasStride + kCanvasColumn + column];
  // Difference output is reinterpreted as signed, so a stored 0xFFFF reads as -1.
  return c.plane0 ? std::int32_t{raw} : std::int32_t{static_cast<std::int16_t>(raw)};
}

// The coefficient vector must hold at least c.coefficientCount entries, since that many are copied
// from its start.
TransformRun RunTransform(const TransformCase& c, const TransformCall& call,
                          const std::vector<std::int16_t>& coefficients) {
  TransformRun run;
  // Two extra rows leave a guard row above and below the block; an 8x8 output takes 10 * 32 = 320
  // samples.
  run.canvas.assign((c.rows + 2) * kCanvasStride, kSentinel);
  // An exactly sized copy, so a read past the block shows under the sanitizers.
  const std::vector<std::int16_t> block(coefficients.begin(), coefficients.begin() + c.coefficientCount);
  // Pitch is in bytes, two per sample.
  const std::int32_t pitch = kCanvasStride * 2;
  call(run.canvas.data() + kCanvasStride + kCanvasColumn, pitch, block.data());
  for (int i = 0; i < static_cast<int>(run.canvas.size()); ++i) {
    // Undoes the origin offset: element 0 maps to row -1, column -8, and element 40 to row 0,
    // column 0.
    const int row = i / kCanvasStride - 1, column = i % kCanvasStride - kCanvasColumn;
    const bool inside = row >= 0 && row < c.rows && column >= 0 && column < c.columns;
    // Samples inside the block are not checked here. One the kernel left unwritten still holds the
    // sentinel, which lies outside both output ranges: 42330 unsigned, -23206 signed.
    if (!inside && run.canvas[i] != kSentinel) run.strayWrite = true;
  }
  return run;
}

double ModelSample(const TransformCase& c, const std::vector<std::int16_t>& coefficients, int row, int column) {
  double sum = 0;
  // Coefficients are stored with the vertical frequency varying fastest: in an 8x4 block, u = 2
  // and v = 1 is index 9.
  for (int u = 0; u < c.horizontalFrequencies; ++u)
    for (int v = 0; v < c.verticalFrequencies; ++v)
      sum += coefficients[u * c.verticalFrequencies + v] * c.horizontal(u, column) * c.vertical(v, row);
  // Adds the 2048 offset and rounds halves up, so a zero block gives 2048 and a sum of -0.5 also
  // gives 2048.
  if (c.plane0) return std::clamp(std::floor(sum + 2048.5), 0.0, 4095.0);
  // Here halves round away from zero, so -0.5 becomes -1, unlike the plane-0 branch.
  return std::clamp(std::round(sum), -2048.0, 2047.0);
}

}  // namespace kestrix::test
