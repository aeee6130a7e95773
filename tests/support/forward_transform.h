#pragma once
// Forward orthonormal DCT-II of sample blocks, in double precision: the
// inverse of the decoder's transforms up to their rounding.
#include <cstdint>

namespace kestrix::test {

// A block of `rows` rows of `columns` samples, row-major, to coefficients in
// the decoder's layout: frequency (u horizontal, v vertical) at u x rows + v.
void ForwardDct(const double* samples, int columns, int rows, double* coefficients);

}  // namespace kestrix::test
