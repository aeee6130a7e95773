#pragma once
// The trim job's movie-writer allocator: header memory and handed-over sample
// buffers all come from, and go back to, the job's CPU buffer source. A
// sample's token is the buffer itself.
#include <cstdint>

#include "jobs/cpu_buffer_source.h"
#include "movie/scratch_allocator.h"

namespace kestrix {

class TrimScratchAllocator final : public ScratchAllocator {
 public:
  explicit TrimScratchAllocator(CpuBufferSource& source) : source_(source) {}

  // At least `minimum` bytes: the larger of minimum and preferred (preferred
  // kPreferMinimum means the minimum). Throws std::runtime_error("Failed to
  // allocate") when no buffer is obtained or the size exceeds 32 bits.
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override;
  // A buffer of `minimum` bytes holding the first min(capacity, minimum) bytes
  // of the old one, which is given back. Throws like Allocate, and when the old
  // buffer is null; the old buffer is kept then.
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override;
  void Free(void* buffer) override;
  void ReleaseVideoSample(uint64_t token) override;
  void ReleaseAudioSamples(uint64_t token) override;
  void ReleaseMotionSamples(uint32_t kind, uint64_t token) override;

 private:
  void* Obtain(uint64_t size);
  void ReleaseToken(uint64_t token);

  CpuBufferSource& source_;
};

}  // namespace kestrix
