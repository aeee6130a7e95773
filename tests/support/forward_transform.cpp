/*
 * Computes each coefficient straight from the definition, summing over the whole block the sample
 * times its horizontal and vertical basis values; those for 4 and 8 points come from a table.
 */
#include "tests/support/forward_transform.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace kestrix::test {
namespace {

double Basis(int k, int n, int points) {
  // The smaller factor at k = 0 gives that vector unit length like the others: for 8 points 0.354
  // against 0.5.
  const double scale = k == 0 ? std::sqrt(1.0 / points) : std::sqrt(2.0 / points);
  return scale * std::cos((2 * n + 1) * k * std::numbers::pi / (2.0 * points));
}

// The basis values of 4 and 8 points, computed once: a whole demo frame
// needs them millions of times.
struct BasisTable {
  double values[9][8][8];
  BasisTable() {
    for (int points : {4, 8})
      for (int k = 0; k < points; ++k)
        for (int n = 0; n < points; ++n) values[points][k][n] = Basis(k, n, points);
  }
};

double CachedBasis(int k, int n, int points) {
  static const BasisTable table;
  return points == 4 || points == 8 ? table.values[points][k][n] : Basis(k, n, points);
}

}  // namespace

void ForwardDct(const double* samples, int columns, int rows, double* coefficients) {
  for (int u = 0; u < columns; ++u) {
    for (int v = 0; v < rows; ++v) {
      double sum = 0;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x)
          sum += samples[y * columns + x] * CachedBasis(u, x, columns) * CachedBasis(v, y, rows);
      }
      // In a block 8 wide and 4 high, u = 1, v = 2 lands at 6, while sample x = 1, y = 2 is read
      // from 17.
      coefficients[u * rows + v] = sum;
    }
  }
}

}  // namespace kestrix::test
