#pragma once
// The two interfaces through which the container writer reaches its user:
// where its header memory comes from, and when a queued sample buffer may be
// reused.
#include <cstdint>

namespace HVNQTMovie {

class HeaderAllocator {
 public:
  // Asks for `preferred` bytes when it is not kPreferMinimum, else `minimum`.
  static constexpr uint64_t kPreferMinimum = ~uint64_t(0);

  virtual ~HeaderAllocator() = default;
  // Returns a buffer of at least `minimum` bytes and its size in `given`; throws on failure.
  virtual void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) = 0;
  // Grows `*buffer` (of `*capacity` bytes) to at least `minimum` bytes,
  // keeping its contents; updates both; throws on failure.
  virtual void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) = 0;
  virtual void Free(void* buffer) = 0;
};

class TrackDelegate {
 public:
  virtual ~TrackDelegate() = default;
  // The buffers of the write that carried `token` have reached the file (or
  // were dropped) and may be reused.
  virtual void SampleReleased(uint64_t token, int32_t track_id) = 0;
};

}  // namespace HVNQTMovie
