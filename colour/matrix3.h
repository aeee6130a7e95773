#pragma once
// 3x3 single-precision matrices, row-major, applied to column vectors.
#include <array>

namespace kestrix {

using Matrix3 = std::array<float, 9>;
using Vector3 = std::array<float, 3>;

inline constexpr Matrix3 kIdentity3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// False, with `out` untouched, when the determinant lies within +-1e-5.
bool Invert3x3(Matrix3& out, const Matrix3& m);

// out = a x b; `out` may alias either input.
void Multiply3x3(Matrix3& out, const Matrix3& a, const Matrix3& b);

Vector3 Apply3x3(const Matrix3& m, const Vector3& v);

Matrix3 Diagonal3x3(const Vector3& d);

// f * a + (1 - f) * b, element by element.
template <typename M>
Matrix3 Blend3x3(float f, const M& a, const M& b) {
  Matrix3 out;
  for (int i = 0; i < 9; ++i) out[i] = f * a[i] + (1.0f - f) * b[i];
  return out;
}

}  // namespace kestrix
