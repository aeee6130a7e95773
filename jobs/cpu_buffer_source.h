#pragma once
// Where the read and trim jobs take their CPU buffers from: the codec
// worker's pipeline context in the library, a failing or counting source in
// tests. Sizes are the resource manager's 32-bit sizes; callers check wider
// sizes before they ask.
#include <cstdint>

namespace kestrix {

class CpuBufferSource {
 public:
  virtual ~CpuBufferSource() = default;
  // Null when no buffer can be had.
  virtual void* AllocateCpuBuffer(uint32_t sizeBytes) = 0;
  virtual void ReleaseCpuBuffer(void* buffer) = 0;
};

}  // namespace kestrix
