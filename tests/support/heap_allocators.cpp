/*
 * Hands out malloc blocks and keeps each in a set until it is freed, so the set's size tells a
 * test how many are outstanding. Blocks left at destruction are released there. The recording
 * allocator forwards its buffer calls to such a heap.
 */
#include "support/heap_allocators.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kestrix::test {

HeapHeaderAllocator::~HeapHeaderAllocator() {
  for (void* block : live_) std::free(block);
}

void* HeapHeaderAllocator::Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) {
  const uint64_t size = preferred == kPreferMinimum || preferred < minimum ? minimum : preferred;
  // A zero size still asks for one byte, since malloc(0) may return null and would look like a
  // failure.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  live_.insert(block);
  *given = size;
  return block;
}

void HeapHeaderAllocator::Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) {
  // The new block is obtained before the old one is touched, so a failed malloc leaves the
  // caller's buffer and capacity as they were.
  void* block = std::malloc(minimum ? minimum : 1);
  if (!block) throw std::bad_alloc();
  if (*buffer) {
    std::memcpy(block, *buffer, *capacity < minimum ? *capacity : minimum);
    Free(*buffer);
  }
  live_.insert(block);
  *buffer = block;
  *capacity = minimum;
}

void HeapHeaderAllocator::Free(void* buffer) {
  if (!buffer) return;
  live_.erase(buffer);
  std::free(buffer);
}

RecordingScratchAllocator::~RecordingScratchAllocator() = default;

void* RecordingScratchAllocator::Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) {
  return heap_.Allocate(minimum, preferred, given);
}
void RecordingScratchAllocator::Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) {
  heap_.Reallocate(minimum, buffer, capacity);
}
void RecordingScratchAllocator::Free(void* buffer) { heap_.Free(buffer); }

}  // namespace kestrix::test
