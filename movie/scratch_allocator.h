#pragma once
// The buffer provider a trim job gives its movie writer. The first three
// operations back the container writer's header memory; the last three take
// back sample buffers once the writer has put them on disk (the token is the
// buffer the caller handed over).
#include <cstdint>

namespace kestrix {

class ScratchAllocator {
 public:
  static constexpr uint64_t kPreferMinimum = ~uint64_t(0);

  virtual ~ScratchAllocator() = default;
  virtual void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) = 0;
  virtual void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) = 0;
  virtual void Free(void* buffer) = 0;
  virtual void ReleaseVideoSample(uint64_t token) = 0;
  virtual void ReleaseAudioSamples(uint64_t token) = 0;
  virtual void ReleaseMotionSamples(uint32_t kind, uint64_t token) = 0;
};

}  // namespace kestrix
