#pragma once
// Aligned buffers handed across the boundary as CPU resources.
#include <cstddef>

namespace kestrix::api {

// At least `size` bytes at a power-of-two `alignment` (raised to the size of
// a pointer when smaller); null when memory is exhausted or the alignment is
// not a power of two.
void* AlignedAlloc(std::size_t size, std::size_t alignment) noexcept;
// Accepts null.
void AlignedFree(void* block) noexcept;

}  // namespace kestrix::api
