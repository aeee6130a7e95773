#pragma once
// RowKernelTableB of one lane set: entry i is the member of flags i / 9 for
// column i % 9 (row_kernel_b_entries.h). The table files see only the
// members' declarations; the member files build them.
#include <cstddef>
#include <utility>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"
#include "isa/kernel_selection.h"

namespace kestrix {

template <class Lanes>
consteval RowKernelTable MakeRowKernelTableB() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return RowKernelTable{&RowKernelB<Lanes, I % kRowKernelBColumns, I / kRowKernelBColumns>...};
  }(std::make_index_sequence<kRowKernelTableEntries>{});
}

}  // namespace kestrix
