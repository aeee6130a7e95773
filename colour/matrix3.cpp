/*
 * Inverts, multiplies and applies small matrices by written-out arithmetic, finishing each result
 * in a temporary before storing it.
 */
#include "colour/matrix3.h"

#include <cmath>

namespace kestrix {

bool Invert3x3(Matrix3& out, const Matrix3& m) {
  const float c00 = m[4] * m[8] - m[5] * m[7];
  const float c01 = m[5] * m[6] - m[3] * m[8];
  const float c02 = m[3] * m[7] - m[4] * m[6];
  const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(fabsf(det) > 1e-5f)) return false;
  // The cofactors are laid out transposed: c00, c01 and c02 form the first column.
  const Matrix3 adjugate = {
      c00, m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
      c01, m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
      c02, m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
  };
  // Reads only the temporary, so out may be the same object as m.
  for (int i = 0; i < 9; ++i) out[i] = adjugate[i] / det;
  return true;
}

void Multiply3x3(Matrix3& out, const Matrix3& a, const Matrix3& b) {
  Matrix3 product;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      product[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
    }
  }
  out = product;
}

Vector3 Apply3x3(const Matrix3& m, const Vector3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix3 Diagonal3x3(const Vector3& d) { return {d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}; }

}  // namespace kestrix
