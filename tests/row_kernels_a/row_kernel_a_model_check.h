#pragma once
// Runs one table-A entry over a rectangle in random bands and compares every
// pixel with the double-precision model; the full-resolution model takes
// its difference values from the scalar chroma interpolation.
#include <cstdint>
#include <string>

#include "tests/support/row_kernel_a_fixtures.h"

namespace kestrix::row_kernel_a_test {

struct ModelCheck {
  std::size_t checked = 0, skipped = 0;
  std::string problem;  // the first pixel outside the tolerance
};

ModelCheck CheckAgainstModel(const RowKernelTable& table, int entry, const FrameProcessingConstants& rec,
                             const Planes& planes, const std::uint32_t rect[4], const float* lattice, std::uint32_t n,
                             std::mt19937& random);

}  // namespace kestrix::row_kernel_a_test
