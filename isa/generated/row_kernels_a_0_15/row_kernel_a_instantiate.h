/*
 * Lets a member file build 72 kernels with one macro line: KX_ROW_KERNELS_A hands each of its
 * eight flag values to KX_ROW_KERNEL_A_FORMATS, which writes out columns 0 to 8. Both take the
 * lane set as L, so scalar and vector files share them.
 */
#pragma once
// Explicit instantiation of table-A row-kernel members, nine formats per flag
// value. Each member file names its lane set and the eight flag values it
// builds; a member that no file builds fails the link of the table.
#include "isa/generated/row_kernels_a_0_15/row_kernel_a.h"

namespace kestrix {
using RowKernelAFunction = void(std::uint8_t*, const FrameProcessingConstants*, const std::uint16_t*,
                                const std::int16_t*, const std::int16_t*, const std::uint32_t*, std::uint16_t,
                                std::uint16_t, std::uint16_t, const float*, std::uint32_t);
}

// The names are fully qualified because the member files expand this at global scope. A change to
// the kernel's parameters must reach RowKernelAFunction too, or these lines match no template.
#define KX_ROW_KERNEL_A_FORMATS(L, F)                  \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 0, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 1, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 2, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 3, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 4, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 5, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 6, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 7, F>; \
  template kestrix::RowKernelAFunction kestrix::RowKernelA<L, 8, F>;

// The flags need not be consecutive. A value may be built only once per lane set across the member
// files, since a program may hold one explicit instantiation definition of a specialization.
#define KX_ROW_KERNELS_A(L, F0, F1, F2, F3, F4, F5, F6, F7)                                       \
  KX_ROW_KERNEL_A_FORMATS(L, F0)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F1)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F2)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F3)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F4)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F5)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F6)                                                                   \
  KX_ROW_KERNEL_A_FORMATS(L, F7)
