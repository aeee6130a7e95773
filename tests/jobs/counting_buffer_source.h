#pragma once
// A heap-backed CPU buffer source that counts what it hands out and takes
// back, and refuses requests on demand. Its buffers are aligned as the
// decoder's CPU buffers must be.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "jobs/cpu_buffer_source.h"

namespace kestrix {

class CountingBufferSource final : public CpuBufferSource {
 public:
  ~CountingBufferSource() override {
    for (auto& [buffer, size] : live_) std::free(buffer);
  }

  void* AllocateCpuBuffer(uint32_t sizeBytes) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++requests_;
    if (refusals_ > 0) {
      --refusals_;
      return nullptr;
    }
    if (refuse_ && refuse_(sizeBytes)) return nullptr;
    void* buffer = nullptr;
    if (posix_memalign(&buffer, 64, sizeBytes == 0 ? 1 : sizeBytes) != 0) return nullptr;
    live_.emplace(buffer, sizeBytes);
    return buffer;
  }

  void ReleaseCpuBuffer(void* buffer) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (live_.erase(buffer) == 0) {
      ++doubleReleases_;
      return;
    }
    std::free(buffer);
  }

  void RefuseNext(uint32_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    refusals_ = count;
  }
  // Asked of every request (under the source's lock) until replaced: true refuses it.
  void RefuseWhen(std::function<bool(uint32_t sizeBytes)> refuse) {
    std::lock_guard<std::mutex> guard(lock_);
    refuse_ = std::move(refuse);
  }
  uint64_t Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  uint64_t Outstanding() const {
    std::lock_guard<std::mutex> guard(lock_);
    return live_.size();
  }
  uint64_t DoubleReleases() const {
    std::lock_guard<std::mutex> guard(lock_);
    return doubleReleases_;
  }
  bool IsLive(void* buffer) const {
    std::lock_guard<std::mutex> guard(lock_);
    return live_.count(buffer) != 0;
  }
  uint64_t SizeOf(void* buffer) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = live_.find(buffer);
    return found == live_.end() ? ~uint64_t(0) : found->second;
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<void*, uint64_t> live_;
  uint32_t refusals_ = 0;
  std::function<bool(uint32_t)> refuse_;
  uint64_t requests_ = 0;
  uint64_t doubleReleases_ = 0;
};

}  // namespace kestrix
