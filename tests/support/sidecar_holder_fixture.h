/*
 * Owns a temporary folder, a report log and a sidecar holder working on a clip stem inside that
 * folder. A test can write the sidecar's text, let a holder load it and read values back through
 * the lookups, which give nullopt when there is no value of the asked size. Holders from
 * MakeHolder point to the fixture's log, so they must not outlive it.
 */
#pragma once
// A sidecar holder over a temporary folder, with typed lookups for tests.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sidecar/sidecar_holder.h"
#include "support/sidecar_test_support.h"
#include "support/temp_directory.h"

namespace kestrix::test {

class SidecarHolderFixture {
 public:
  explicit SidecarHolderFixture(CameraModel camera = EditableTestCamera());

  // A fresh holder for the same clip (what a reopened clip would make).
  std::unique_ptr<KtrxSidecar> MakeHolder();
  KtrxSidecar& holder() { return *holder_; }
  const std::string& sidecarPath() const { return sidecarPath_; }
  void WriteSidecar(const std::string& content) const { WriteWholeFile(sidecarPath_, content); }

  // Declared before stem_ and holder_, so the folder exists when the stem is made and outlives the
  // holder.
  TempDirectory folder;
  SidecarReportLog log;

 private:
  CameraModel camera_;
  std::string stem_;
  std::string sidecarPath_;
  std::unique_ptr<KtrxSidecar> holder_;
};

// The names in the folder, sorted.
std::vector<std::string> FolderEntries(const TempDirectory& folder);

std::optional<std::string> ClipString(const KtrxSidecar& holder, KtrxMetadataKey key);
template <typename T>
std::optional<T> ClipScalar(const KtrxSidecar& holder, KtrxMetadataKey key) {
  T value{};
  std::size_t size = 0;
  const MetadataValueType type = GetClipMetadataKeyInfo(key).valueType;
  // 2 stored bytes asked for as a std::uint32_t give nullopt, not a half-filled number.
  if (!holder.GetClipValueBytes(key, type, &value, sizeof value, &size) || size != sizeof value) return std::nullopt;
  return value;
}
template <typename T>
std::optional<T> FrameScalar(const KtrxSidecar& holder, KtrxMetadataPerFrameKey key, std::uint64_t frame) {
  T value{};
  std::size_t size = 0;
  const MetadataValueType type = GetPerFrameMetadataKeyInfo(key).valueType;
  if (!holder.ApplyPerFrameValue(frame, key, type, &value, sizeof value, &size) || size != sizeof value) {
    return std::nullopt;
  }
  return value;
}
std::optional<std::string> FrameString(const KtrxSidecar& holder, KtrxMetadataPerFrameKey key, std::uint64_t frame);

}  // namespace kestrix::test
