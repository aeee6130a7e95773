#include "platform/memory.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

namespace kestrix::platform {

size_t PageSize() {
  static const size_t page = [] {
    const long value = ::sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<size_t>(value) : size_t{4096};
  }();
  return page;
}

size_t RoundUpToPage(size_t size) {
  const size_t page = PageSize();
  if (size > SIZE_MAX - (page - 1)) throw std::bad_alloc();
  return (size + page - 1) / page * page;
}

void* AllocatePageAligned(size_t size) {
  const size_t rounded = RoundUpToPage(size == 0 ? 1 : size);
  void* block = std::aligned_alloc(PageSize(), rounded);
  if (!block) throw std::bad_alloc();
  return block;
}

void FreePageAligned(void* block) noexcept { std::free(block); }

}  // namespace kestrix::platform
