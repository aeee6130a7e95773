/*
 * Puts a KtrxSidecar behind the ClipSidecarHolder interface, so the clip reader depends on that
 * interface alone. Values, results and byte counts pass through unchanged; only the state, the
 * context and the save are converted on the way. The factory at the end builds the adapter, which
 * owns its holder by value, while the parse reporter is passed on as a plain pointer.
 */
#include "movie/ktrx_clip_sidecar.h"

#include "sidecar/sidecar_file_ops.h"
#include "sidecar/sidecar_holder.h"

namespace kestrix {

std::string ClipSidecarBasePath(const std::string& clipPath) { return SidecarPathStem(clipPath); }

namespace {

// The library's sidecar holder behind the clip reader's link.
class KtrxSidecarLink final : public ClipSidecarHolder {
 public:
  // The folder is taken by value and moved into the holder. The extension is added to both names
  // here, so callers pass bare stems.
  KtrxSidecarLink(platform::Folder folder, const std::string& stemName, const std::string& reportStem,
                  SidecarParseReporter* reporter)
      : holder_(std::move(folder), stemName + std::string(kSidecarExtension),
                reportStem + std::string(kSidecarExtension), reporter) {}

  // Converts by number, which holds only while both enums number their states alike; the
  // assertions below check that.
  ClipSidecarState State() const noexcept override { return static_cast<ClipSidecarState>(holder_.State()); }
  bool HasValues() const noexcept override { return holder_.HasValues(); }
  // The holder takes these by position, and frameCount goes last although the struct declares it
  // before the camera.
  void Initialise(const ClipSidecarContext& c) override {
    holder_.Initialise(c.timecodeBase, c.timecodeRate, c.dropFrame ? 1 : 0, c.camera, c.analogGain,
                       c.mergePerFrameEdits, c.frameCount);
  }
  bool Load() override { return holder_.Load(); }
  // The lambda shares ownership of the save, so it can run after this object is gone. A null save
  // becomes an empty function, which ClipSidecarHolder::Save turns into false.
  std::function<bool()> PrepareSave() override {
    std::shared_ptr<KtrxSidecarSave> save = holder_.PrepareSave();
    if (!save) return {};
    return [save] { return save->Run(); };
  }
  bool SetClipValue(KtrxMetadataKey key, MetadataValueType type, const void* data, std::size_t size) override {
    return holder_.SetClipValue(key, type, data, size);
  }
  bool ClearClipValue(KtrxMetadataKey key) override { return holder_.ClearClipValue(key); }
  bool SetPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType type, const void* data,
                        std::size_t size) override {
    return holder_.SetPerFrameValue(frame, key, type, data, size);
  }
  bool ClearPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key) override {
    return holder_.ClearPerFrameValue(frame, key);
  }
  bool GetClipValueBytes(KtrxMetadataKey key, MetadataValueType type, void* out, std::size_t capacity,
                         std::size_t* outSize) override {
    return holder_.GetClipValueBytes(key, type, out, capacity, outSize);
  }
  bool GetClipValueForIterator(KtrxMetadataKey key, std::size_t* outSize) override {
    return holder_.GetClipValueForIterator(key, outSize);
  }
  bool ApplyPerFrameValue(std::uint64_t frame, KtrxMetadataPerFrameKey key, MetadataValueType type, void* out,
                          std::size_t capacity, std::size_t* outSize) override {
    return holder_.ApplyPerFrameValue(frame, key, type, out, capacity, outSize);
  }

 private:
  KtrxSidecar holder_;
};

// Renumbering either enum stops the build here instead of making State() report the wrong state. A
// state added to both needs its own line, as these compare only the four named.
static_assert(static_cast<int>(SidecarState::Untried) == static_cast<int>(ClipSidecarState::Untried));
static_assert(static_cast<int>(SidecarState::NoFile) == static_cast<int>(ClipSidecarState::NoFile));
static_assert(static_cast<int>(SidecarState::ParseFailed) == static_cast<int>(ClipSidecarState::ParseFailed));
static_assert(static_cast<int>(SidecarState::Parsed) == static_cast<int>(ClipSidecarState::Parsed));

}  // namespace

std::unique_ptr<ClipSidecarHolder> CreateClipSidecarHolder(const platform::Folder& folder, const std::string& stemName,
                                                           const std::string& reportStem,
                                                           SidecarParseReporter* reporter) {
  return std::make_unique<KtrxSidecarLink>(folder, stemName, reportStem, reporter);
}

}  // namespace kestrix
