#include "tests/support/forward_transform.h"

#include <cmath>
#include <numbers>

namespace kestrix::test {
namespace {

double Basis(int k, int n, int points) {
  const double scale = k == 0 ? std::sqrt(1.0 / points) : std::sqrt(2.0 / points);
  return scale * std::cos((2 * n + 1) * k * std::numbers::pi / (2.0 * points));
}

}  // namespace

void ForwardDct(const double* samples, int columns, int rows, double* coefficients) {
  for (int u = 0; u < columns; ++u) {
    for (int v = 0; v < rows; ++v) {
      double sum = 0;
      for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) sum += samples[y * columns + x] * Basis(u, x, columns) * Basis(v, y, rows);
      }
      coefficients[u * rows + v] = sum;
    }
  }
}

}  // namespace kestrix::test
