/*
 * Serves the movie writer's memory requests from one buffer source. Allocate and Reallocate go
 * through Obtain, which throws instead of returning null, while a token is a buffer address cast
 * to an integer, 0 meaning nothing to release.
 */
#include "jobs/trim_scratch_allocator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kestrix {

void* TrimScratchAllocator::Obtain(uint64_t size) {
  void* buffer = nullptr;
  // The source takes a 32-bit size; without this test a request of 2^32 + 16 bytes would be cut to
  // 16.
  if (size <= std::numeric_limits<uint32_t>::max()) buffer = source_.AllocateCpuBuffer(static_cast<uint32_t>(size));
  if (buffer == nullptr) throw std::runtime_error("Failed to allocate");
  return buffer;
}

void* TrimScratchAllocator::Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) {
  const uint64_t size = preferred == kPreferMinimum ? minimum : std::max(minimum, preferred);
  void* buffer = Obtain(size);
  if (given != nullptr) *given = size;
  return buffer;
}

void TrimScratchAllocator::Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) {
  if (*buffer == nullptr) throw std::runtime_error("Failed to allocate");
  // Obtained before the old buffer is touched, so a throw leaves both *buffer and *capacity as
  // they were.
  void* grown = Obtain(minimum);
  const uint64_t kept = std::min(*capacity, minimum);
  if (kept != 0) std::memcpy(grown, *buffer, static_cast<size_t>(kept));
  source_.ReleaseCpuBuffer(*buffer);
  *buffer = grown;
  *capacity = minimum;
}

void TrimScratchAllocator::Free(void* buffer) {
  if (buffer != nullptr) source_.ReleaseCpuBuffer(buffer);
}

void TrimScratchAllocator::ReleaseToken(uint64_t token) {
  if (token != 0) source_.ReleaseCpuBuffer(reinterpret_cast<void*>(static_cast<uintptr_t>(token)));
}

void TrimScratchAllocator::ReleaseVideoSample(uint64_t token) { ReleaseToken(token); }
void TrimScratchAllocator::ReleaseAudioSamples(uint64_t token) { ReleaseToken(token); }
void TrimScratchAllocator::ReleaseMotionSamples(uint32_t, uint64_t token) { ReleaseToken(token); }

}  // namespace kestrix
