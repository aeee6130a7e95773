#pragma once
// An in-memory stand-in for the clip's sidecar holder, for tests of the clip
// reader's side of the link: values given by the test win over the movie's,
// and the test sees how the reader called it. Per-frame values hold from the
// frame they are set on to the next one set (a timeline per key).
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "movie/ktrx_clip_sidecar.h"

namespace kestrix::test {

struct FakeSidecarRecorder {
  int created = 0;
  int loads = 0;
  std::string basePath;
  ClipSidecarContext context;
};

class FakeClipSidecar final : public ClipSidecarHolder {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // What the holder finds when it loads.
  struct Contents {
    ClipSidecarState stateAfterLoad = ClipSidecarState::Parsed;
    std::map<KtrxMetadataKey, Bytes> clip;
    std::map<KtrxMetadataPerFrameKey, std::map<std::uint64_t, Bytes>> perFrame;
  };

  FakeClipSidecar(Contents contents, FakeSidecarRecorder* recorder) : file_(std::move(contents)), recorder_(recorder) {}

  ClipSidecarState State() const noexcept override { return state_; }
  bool HasValues() const noexcept override { return hasValues_; }
  void Initialise(const ClipSidecarContext& context) override { recorder_->context = context; }
  bool Load() override {
    ++recorder_->loads;
    state_ = file_.stateAfterLoad;
    hasValues_ = state_ == ClipSidecarState::Parsed;
    values_ = hasValues_ ? file_ : Contents{};
    return hasValues_;
  }
  std::function<bool()> PrepareSave() override { return {}; }

  bool SetClipValue(KtrxMetadataKey key, MetadataValueType, const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    values_.clip[key] = Bytes(bytes, bytes + size);
    hasValues_ = true;
    return true;
  }
  bool ClearClipValue(KtrxMetadataKey key) override {
    values_.clip.erase(key);
    return true;
  }
  bool SetPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType, const void* data,
                        std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    values_.perFrame[key][frame] = Bytes(bytes, bytes + size);
    hasValues_ = true;
    return true;
  }
  bool ClearPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key) override {
    values_.perFrame[key].erase(frame);
    return true;
  }

  bool GetClipValueBytes(KtrxMetadataKey key, MetadataValueType, void* out, std::size_t capacity,
                         std::size_t* outSize) override {
    const Bytes* value = Clip(key);
    if (value == nullptr) return false;
    *outSize = std::min(capacity, value->size());
    if (*outSize != 0) std::memcpy(out, value->data(), *outSize);
    return true;
  }
  bool GetClipValueForIterator(KtrxMetadataKey key, std::size_t* outSize) override {
    const Bytes* value = Clip(key);
    if (value == nullptr) return false;
    *outSize = value->size();
    return true;
  }
  bool ApplyPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType, void* out,
                          std::size_t capacity, std::size_t* outSize) override {
    if (!hasValues_) return false;
    const auto timeline = values_.perFrame.find(key);
    if (timeline == values_.perFrame.end()) return false;
    auto entry = timeline->second.upper_bound(frame);
    if (entry == timeline->second.begin()) return false;
    --entry;
    *outSize = std::min(capacity, entry->second.size());
    std::memcpy(out, entry->second.data(), *outSize);
    return true;
  }

 private:
  const Bytes* Clip(KtrxMetadataKey key) const {
    if (!hasValues_) return nullptr;
    const auto found = values_.clip.find(key);
    return found == values_.clip.end() ? nullptr : &found->second;
  }

  Contents file_;
  Contents values_;
  FakeSidecarRecorder* recorder_;
  ClipSidecarState state_ = ClipSidecarState::Untried;
  bool hasValues_ = false;
};

// A factory for KtrxMovieReader that makes FakeClipSidecar holders.
inline ClipSidecarFactory FakeSidecarFactory(FakeClipSidecar::Contents contents, FakeSidecarRecorder* recorder) {
  return [contents = std::move(contents), recorder](const platform::Folder&, const std::string&,
                                                    const std::string& reportStem, SidecarParseReporter*) {
    ++recorder->created;
    recorder->basePath = reportStem;
    return std::make_unique<FakeClipSidecar>(contents, recorder);
  };
}

// Value bytes in host order, as a sidecar holds them.
template <typename T>
FakeClipSidecar::Bytes HostBytes(const T& value) {
  FakeClipSidecar::Bytes bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
inline FakeClipSidecar::Bytes TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace kestrix::test
