#pragma once
// Typed edits of a sidecar cache for tests, and writing a cache to text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "movie/metadata_keys.h"
#include "sidecar/sidecar_cache.h"
#include "sidecar/sidecar_writer.h"

namespace kestrix::test {

class SidecarCacheBuilder {
 public:
  explicit SidecarCacheBuilder(KtrxSidecarCache& cache) : cache_(cache) {}

  // Each returns whether the cache took the value.
  template <typename T>
  bool Clip(KtrxMetadataKey key, T value) {
    return StoreClip(key, &value, sizeof value);
  }
  bool ClipText(KtrxMetadataKey key, std::string_view text) { return StoreClip(key, text.data(), text.size()); }
  bool ClipBytes(KtrxMetadataKey key, const void* data, std::size_t size) { return StoreClip(key, data, size); }
  bool ClipUnset(KtrxMetadataKey key) { return StoreClip(key, nullptr, 0); }

  template <typename T>
  bool Run(KtrxMetadataPerFrameKey key, std::uint64_t frame, T value) {
    return StoreRun(key, frame, &value, sizeof value);
  }
  bool RunText(KtrxMetadataPerFrameKey key, std::uint64_t frame, std::string_view text) {
    return StoreRun(key, frame, text.data(), text.size());
  }
  bool RunUnset(KtrxMetadataPerFrameKey key, std::uint64_t frame) { return StoreRun(key, frame, nullptr, 0); }

 private:
  bool StoreClip(KtrxMetadataKey key, const void* data, std::size_t size);
  bool StoreRun(KtrxMetadataPerFrameKey key, std::uint64_t frame, const void* data, std::size_t size);

  KtrxSidecarCache& cache_;
};

// Runs the writer over the cache into a fresh file in `folder` and returns
// the file's bytes; `ok` gets the writer's result, `leftOut` the entries it
// left out. The clip has `frameCount` frames.
std::string WriteSidecarText(const KtrxSidecarCache& cache, const std::string& folder, bool* ok = nullptr,
                             std::uint32_t timecodeBase = 86400, std::uint32_t timecodeRate = 24,
                             bool dropFrame = false, std::vector<SidecarLeftOutEntry>* leftOut = nullptr,
                             std::uint64_t frameCount = 0);

}  // namespace kestrix::test
