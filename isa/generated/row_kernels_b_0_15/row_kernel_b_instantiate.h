#pragma once
// Explicit instantiation of table-B row-kernel members, nine formats per flag
// value. Each member file names its lane set and the eight flag values it
// builds; a member that no file builds fails the link of the table.
#include "isa/generated/row_kernels_b_0_15/row_kernel_b.h"

namespace kestrix {
using RowKernelBFunction = void(std::uint8_t*, const FrameProcessingConstants*, const std::uint16_t*,
                                const std::int16_t*, const std::int16_t*, const std::uint32_t*, std::uint16_t,
                                std::uint16_t, std::uint16_t, const float*, std::uint32_t);
}

#define KX_ROW_KERNEL_B_FORMATS(L, F)                                \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 0, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 1, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 2, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 3, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 4, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 5, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 6, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 7, F>; \
  template kestrix::RowKernelBFunction kestrix::RowKernelB<L, 8, F>;

// The eight flag values of one file: base + 0-3 and base + 8-11, where base
// (a multiple of 16, plus 4 for the flipped file) fixes the Flip bit.
#define KX_ROW_KERNELS_B(L, BASE)           \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 0)    \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 1)    \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 2)    \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 3)    \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 8)    \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 9)    \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 10)   \
  KX_ROW_KERNEL_B_FORMATS(L, (BASE) + 11)
