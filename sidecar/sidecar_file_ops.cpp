/*
 * Works on the path text alone and touches no file, so a name without the clip extension just
 * grows: clip.mov gives clip.mov.sidecar.
 */
#include "sidecar/sidecar_file_ops.h"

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

}  // namespace kestrix
