/*
 * Sets up a holder on the stem A001_C002 in the temporary folder and wraps the holder's raw byte
 * lookups as optional strings.
 */
#include "support/sidecar_holder_fixture.h"

namespace kestrix::test {

SidecarHolderFixture::SidecarHolderFixture(CameraModel camera)
    : camera_(camera), stem_(folder.File("A001_C002")), sidecarPath_(stem_ + ".sidecar") {
  // Runs in the body because MakeHolder uses stem_, camera_ and log, which must be set by then.
  holder_ = MakeHolder();
}

std::unique_ptr<KtrxSidecar> SidecarHolderFixture::MakeHolder() {
  auto holder = std::make_unique<KtrxSidecar>(stem_, &log);
  holder->Initialise(kTestTimecodeBase, kTestTimecodeRate, 0, camera_, 1.0f, true);
  return holder;
}

std::vector<std::string> FolderEntries(const TempDirectory& folder) { return FolderEntriesOf(folder.path()); }

std::optional<std::string> ClipString(const KtrxSidecar& holder, KtrxMetadataKey key) {
  std::string text(8192, '\0');
  std::size_t size = 0;
  if (!holder.GetClipValueBytes(key, MetadataValueType::String, text.data(), text.size(), &size)) return std::nullopt;
  // Cuts the 8192-byte buffer to the size the lookup reported, so the text carries no padding.
  text.resize(size);
  return text;
}

std::optional<std::string> FrameString(const KtrxSidecar& holder, KtrxMetadataPerFrameKey key, std::uint64_t frame) {
  char text[32] = {};
  std::size_t size = 0;
  if (!holder.ApplyPerFrameValue(frame, key, MetadataValueType::FixedString, text, sizeof text, &size)) {
    return std::nullopt;
  }
  return std::string(text, size);
}

}  // namespace kestrix::test
