/*
 * Takes the value type of a clip or per-frame edit from the key tables, makes a record of the raw
 * bytes and hands it to the cache; when no record can be made, the cache is not touched.
 * WriteSidecarText runs the writer over a cache and reads the result back from disk.
 */
#include "support/sidecar_cache_builder.h"

#include <atomic>

#include "platform/file.h"
#include "sidecar/sidecar_writer.h"
#include "support/sidecar_test_support.h"

namespace kestrix::test {

bool SidecarCacheBuilder::StoreClip(KtrxMetadataKey key, const void* data, std::size_t size) {
  const MetadataValueType type = GetClipMetadataKeyInfo(key).valueType;
  MetadataEntry entry;
  if (!MakeClipRecord(key, type, data, size, entry)) return false;
  return cache_.StoreClipValue(key, entry, data, size);
}

bool SidecarCacheBuilder::StoreRun(KtrxMetadataPerFrameKey key, std::uint64_t frame, const void* data,
                                   std::size_t size) {
  const MetadataValueType type = GetPerFrameMetadataKeyInfo(key).valueType;
  MetadataEntry entry;
  if (!MakePerFrameRecord(frame, type, data, size, entry)) return false;
  return cache_.SetPerFrameValueMerge(key, entry, true);
}

std::string WriteSidecarText(const KtrxSidecarCache& cache, const std::string& folder, bool* ok,
                             std::uint32_t timecodeBase, std::uint32_t timecodeRate, bool dropFrame,
                             std::vector<SidecarLeftOutEntry>* leftOut, std::uint64_t frameCount) {
  // Gives each call in this process its own file name, so calls that share a folder, even from
  // several threads, do not ask CreateExclusive for the same path.
  static std::atomic<int> counter{0};
  const std::string path = folder + "/written" + std::to_string(counter++) + ".sidecar";
  platform::File file = platform::File::CreateExclusive(path);
  KtrxSidecarWriter writer;
  writer.SetTimecode(timecodeBase, timecodeRate, dropFrame ? 1 : 0, frameCount);
  writer.SetCache(&cache);
  const bool written = writer.Write(&file);
  file.Close();
  if (ok) *ok = written;
  if (leftOut) *leftOut = writer.LeftOut();
  return ReadWholeFile(path);
}

}  // namespace kestrix::test
