/*
 * Wraps posix_memalign and answers every failure with null; blocks go back through std::free.
 */
#include "api/aligned_alloc.h"

#include <cstdlib>

namespace kestrix::api {

void* AlignedAlloc(std::size_t size, std::size_t alignment) noexcept {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* block = nullptr;
  // Asking for one byte when size is 0 means success always yields a non-null block.
  if (::posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return block;
}

void AlignedFree(void* block) noexcept { std::free(block); }

}  // namespace kestrix::api
