#pragma once
// RowKernelTableA of one lane set: entry i is the member of flags i / 9 with
// bit 32 cleared, for column i % 9 (row_kernel_a_entries.h). The table files
// see only the members' declarations; the member files build them.
#include <cstddef>
#include <utility>

#include "isa/generated/row_kernels_a_0_15/row_kernel_a_entries.h"
#include "isa/kernel_selection.h"

namespace kestrix {

template <class Lanes>
consteval RowKernelTable MakeRowKernelTableA() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return RowKernelTable{&RowKernelA<Lanes, I % kRowKernelAColumns, RowKernelAMemberFlags(I / kRowKernelAColumns)>...};
  }(std::make_index_sequence<kRowKernelTableEntries>{});
}

}  // namespace kestrix
