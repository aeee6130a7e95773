#pragma once
// What the clip reader needs of the clip's sidecar holder. The reader creates
// the holder through a factory on first use; the default factory builds the
// library's sidecar holder, tests may hand in their own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "colour/camera_model.h"
#include "movie/metadata_keys.h"
#include "movie/metadata_value_type.h"
#include "platform/folder.h"
#include "sidecar/sidecar_parse_reporter.h"

namespace kestrix {

enum class ClipSidecarState : std::uint8_t {
  Untried = 0,      // no load has finished
  NoFile = 1,       // the sidecar could not be opened
  ParseFailed = 2,  // opened but not read completely
  Parsed = 3,
};

// The clip values the holder's parser and validators need.
struct ClipSidecarContext {
  std::uint32_t timecodeBase = 0;
  std::uint32_t timecodeRate = 0;
  bool dropFrame = false;
  // A timecode before the base names a frame after midnight only below this.
  std::uint64_t frameCount = 0;
  CameraModel camera;
  float analogGain = 1.0f;
  bool mergePerFrameEdits = true;
};

class ClipSidecarHolder {
 public:
  virtual ~ClipSidecarHolder() = default;

  virtual ClipSidecarState State() const noexcept = 0;
  virtual bool HasValues() const noexcept = 0;

  virtual void Initialise(const ClipSidecarContext& context) = 0;
  virtual bool Load() = 0;
  // A save of the values held now, to run without the holder (and without
  // whatever serialises its callers); empty when nothing may be saved.
  virtual std::function<bool()> PrepareSave() = 0;
  bool Save() {
    const std::function<bool()> save = PrepareSave();
    return save && save();
  }

  virtual bool SetClipValue(KtrxMetadataKey key, MetadataValueType type, const void* data, std::size_t size) = 0;
  virtual bool ClearClipValue(KtrxMetadataKey key) = 0;
  virtual bool SetPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType type,
                                const void* data, std::size_t size) = 0;
  virtual bool ClearPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key) = 0;

  // Copy at most `capacity` bytes of the value and store the count copied.
  virtual bool GetClipValueBytes(KtrxMetadataKey key, MetadataValueType type, void* out, std::size_t capacity,
                                 std::size_t* outSize) = 0;
  virtual bool GetClipValueForIterator(KtrxMetadataKey key, std::size_t* outSize) = 0;
  virtual bool ApplyPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType type,
                                  void* out, std::size_t capacity, std::size_t* outSize) = 0;
};

// The holder of the sidecar `stemName` + ".sidecar" in the clip's open
// folder, which it shares with the clip (no descriptor of its own); reports
// name the sidecar `reportStem` + ".sidecar".
using ClipSidecarFactory = std::function<std::unique_ptr<ClipSidecarHolder>(
    const platform::Folder& folder, const std::string& stemName, const std::string& reportStem,
    SidecarParseReporter* reporter)>;

// The library's holder; null when none can be made.
std::unique_ptr<ClipSidecarHolder> CreateClipSidecarHolder(const platform::Folder& folder, const std::string& stemName,
                                                           const std::string& reportStem,
                                                           SidecarParseReporter* reporter);

// The clip path with the last ".ktrx" removed, wherever it stands
// (case-sensitive); the whole path when it holds none.
std::string ClipSidecarBasePath(const std::string& clipPath);

}  // namespace kestrix
