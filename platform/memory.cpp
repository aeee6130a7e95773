/*
 * Rounds sizes up to whole pages and allocates aligned blocks of that size, which FreePageAligned
 * releases with free.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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
  // Keeps the sum below from wrapping; with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages,
  // 8192 bytes.
  if (size > SIZE_MAX - (page - 1)) throw std::bad_alloc();
  return (size + page - 1) / page * page;
}

void* AllocatePageAligned(size_t size) {
  // A size of 0 still gets one page.
  size_t rounded = RoundUpToPage(size == 0 ? 1 : size);
  const bool large = rounded >= kLargeBlockBytes;
  if (large) {
    if (rounded > SIZE_MAX - (kHugePageBytes - 1)) throw std::bad_alloc();
    // The size must be a multiple of the alignment passed to aligned_alloc: 5 MiB becomes 6 MiB.
    rounded = (rounded + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }
  void* block = std::aligned_alloc(large ? kHugePageBytes : PageSize(), rounded);
  if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // A hint: where the system gives no huge pages the block stays as it is.
  if (large) ::madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}

void FreePageAligned(void* block) noexcept { std::free(block); }

}  // namespace kestrix::platform
