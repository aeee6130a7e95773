#include "sidecar/sidecar_file_ops.h"

#include <exception>

#include "platform/file.h"

namespace kestrix {

std::string SidecarPathStem(std::string_view clipPath) {
  std::string stem(clipPath);
  const std::size_t at = stem.rfind(kClipExtension);
  if (at != std::string::npos) stem.erase(at, kClipExtension.size());
  return stem;
}

std::string SidecarPathForClip(std::string_view clipPath) {
  std::string path = SidecarPathStem(clipPath);
  path += kSidecarExtension;
  return path;
}

int RemoveFile(const std::string& path) noexcept {
  try {
    platform::Remove(path);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace kestrix
