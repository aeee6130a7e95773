#pragma once
// The one allocator behind every string and array of the run time, with a
// seam that lets tests make a chosen allocation fail.
#include <cstddef>
#include <cstdint>

namespace kestrix::com {

void* Allocate(std::size_t size) noexcept;
void* AllocateZeroed(std::size_t size) noexcept;
void Free(void* block) noexcept;

}  // namespace kestrix::com
