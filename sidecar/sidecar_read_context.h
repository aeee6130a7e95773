#pragma once
// The state every sidecar read handler works on: the stack of handlers, the
// parser (to request skips), the clip's timecode and camera description, and
// the two report operations, which add the sidecar's name and the current
// line number.
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "colour/camera_model.h"
#include "movie/metadata_entry.h"
#include "movie/metadata_keys.h"
#include "sidecar/sidecar_read_handler.h"

namespace kestrix {

class JsonSaxParser;
class KtrxSidecarReader;
class KtrxSidecarParseDelegate;

class KtrxSidecarReadContext {
 public:
  explicit KtrxSidecarReadContext(KtrxSidecarReader* reader) : reader_(reader) {}
  virtual ~KtrxSidecarReadContext() = default;
  KtrxSidecarReadContext(const KtrxSidecarReadContext&) = delete;
  KtrxSidecarReadContext& operator=(const KtrxSidecarReadContext&) = delete;

  // Empties the handler stack and makes `root` its only handler; clears the
  // current keys, marks the current value unset, and zeroes the pair element
  // index and the skipped-string offset.
  void Reset(std::shared_ptr<KtrxSidecarReadHandler> root);

  void PushHandler(std::shared_ptr<KtrxSidecarReadHandler> handler) { handlers_.push_back(std::move(handler)); }
  // Releases the top handler (the last owner destroys it). An event delivered
  // to a handler keeps it alive until that call returns.
  void PopHandler() {
    if (!handlers_.empty()) handlers_.pop_back();
  }
  // Null when the stack is empty.
  std::shared_ptr<KtrxSidecarReadHandler> TopHandler() const {
    return handlers_.empty() ? nullptr : handlers_.back();
  }
  size_t HandlerCount() const { return handlers_.size(); }

  // Reports with the sidecar's file name and the line of the parser's position.
  void ReportError(std::string_view text);
  void ReportWarning(std::string_view text);

  float GetAnalogGain() const;
  const CameraModel* GetCameraModel() const;
  uint32_t GetFrameRate() const;
  uint8_t GetDropFrame() const;
  uint32_t GetTimecodeBase() const;
  uint64_t GetFrameCount() const;

  KtrxSidecarParseDelegate* Delegate() const { return delegate_; }
  void SetDelegate(KtrxSidecarParseDelegate* delegate) { delegate_ = delegate; }

  // The handlers' parse state: the member being read (a row of the clip key
  // table and/or of the per-frame key table, or none), the value being built,
  // and the index of the next element of a pair value.
  const ClipMetadataKeyInfo* currentClipKey = nullptr;
  const PerFrameMetadataKeyInfo* currentPerFrameKey = nullptr;
  MetadataEntry currentValue;
  uint32_t pairElementIndex = 0;

  JsonSaxParser* Parser() const { return parser_; }
  void SetParser(JsonSaxParser* parser) { parser_ = parser; }

  // Offset in the file of the first content byte of the skipped 3D LUT data
  // string; 0 until one was skipped.
  uint64_t SkippedStringOffset() const { return skippedStringOffset_; }
  void SetSkippedStringOffset(uint64_t offset) { skippedStringOffset_ = offset; }

 private:
  std::deque<std::shared_ptr<KtrxSidecarReadHandler>> handlers_;
  KtrxSidecarParseDelegate* delegate_ = nullptr;
  JsonSaxParser* parser_ = nullptr;
  uint64_t skippedStringOffset_ = 0;
  KtrxSidecarReader* reader_;
};

}  // namespace kestrix
