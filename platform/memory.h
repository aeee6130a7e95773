#pragma once
// Page-aligned buffers: the library allocates every buffer it hands to a job
// aligned to the page size and rounded up to whole pages.
#include <cstddef>
#include <memory>

namespace kestrix::platform {

size_t PageSize();
size_t RoundUpToPage(size_t size);

// Allocates RoundUpToPage(size) bytes aligned to the page size; throws std::bad_alloc.
// Blocks of kLargeBlockBytes or more (a frame's planes and pictures) are
// rounded up to and aligned on kHugePageBytes and offered for huge pages:
// on small pages the kernels of many workers spend a measurable part of
// their time walking page tables.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;
inline constexpr size_t kLargeBlockBytes = 2 * kHugePageBytes;
void* AllocatePageAligned(size_t size);
void FreePageAligned(void* block) noexcept;

struct PageAlignedDeleter {
  void operator()(void* block) const noexcept { FreePageAligned(block); }
};
template <typename T>
using PageAlignedPtr = std::unique_ptr<T, PageAlignedDeleter>;

}  // namespace kestrix::platform
