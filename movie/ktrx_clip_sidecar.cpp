#include "movie/ktrx_clip_sidecar.h"

namespace kestrix {

std::string ClipSidecarBasePath(const std::string& clipPath) {
  static constexpr char kExtension[] = ".ktrx";
  const std::size_t at = clipPath.rfind(kExtension);
  if (at == std::string::npos) return clipPath;
  return clipPath.substr(0, at) + clipPath.substr(at + sizeof kExtension - 1);
}

std::unique_ptr<ClipSidecarHolder> CreateClipSidecarHolder(const std::string&, SidecarParseReporter*) {
  return nullptr;
}

}  // namespace kestrix
