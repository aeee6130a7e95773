#pragma once
// Allocators for tests of the movie writers: plain heap memory, with every
// block and every released token recorded so that tests can check that
// nothing leaks and nothing is released twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "movie/qtmovie/writer_interfaces.h"
#include "movie/scratch_allocator.h"

namespace kestrix::test {

class HeapHeaderAllocator final : public HVNQTMovie::HeaderAllocator {
 public:
  ~HeapHeaderAllocator() override;
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override;
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override;
  void Free(void* buffer) override;
  size_t LiveBlocks() const { return live_.size(); }

 private:
  std::set<void*> live_;
};

// A ScratchAllocator whose release slots record (slot, kind, token) in order.
// Tokens are whatever the caller chose; nothing is freed by the release slots.
class RecordingScratchAllocator final : public ScratchAllocator {
 public:
  struct Release {
    int slot;  // 4 video, 5 audio, 6 motion
    uint32_t kind;
    uint64_t token;
    bool operator==(const Release&) const = default;
  };

  ~RecordingScratchAllocator() override;
  void* Allocate(uint64_t minimum, uint64_t preferred, uint64_t* given) override;
  void Reallocate(uint64_t minimum, void** buffer, uint64_t* capacity) override;
  void Free(void* buffer) override;
  void ReleaseVideoSample(uint64_t token) override { releases.push_back({4, 0, token}); }
  void ReleaseAudioSamples(uint64_t token) override { releases.push_back({5, 0, token}); }
  void ReleaseMotionSamples(uint32_t kind, uint64_t token) override { releases.push_back({6, kind, token}); }

  size_t LiveBlocks() const { return heap_.LiveBlocks(); }
  std::vector<Release> releases;

 private:
  HeapHeaderAllocator heap_;
};

}  // namespace kestrix::test
