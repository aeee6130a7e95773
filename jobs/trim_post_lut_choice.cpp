#include "jobs/trim_post_lut_choice.h"

#include <cstddef>

#include "movie/metadata_names.h"

namespace kestrix {

TrimLutChoice ChooseTrimLut(bool hasEmbedded, bool hasSidecar, Post3DLutMode mode) {
  if (!hasEmbedded && !hasSidecar) return {TrimLutSource::None, mode};
  // The LUT the mode selects is written as embedded and stays in use; any
  // other is kept for the host but written disabled.
  TrimLutSource source;
  if (hasEmbedded && hasSidecar) {
    source = mode == Post3DLutMode::Embedded ? TrimLutSource::Embedded : TrimLutSource::Sidecar;
  } else {
    source = hasEmbedded ? TrimLutSource::Embedded : TrimLutSource::Sidecar;
  }
  const Post3DLutMode selecting = source == TrimLutSource::Embedded ? Post3DLutMode::Embedded : Post3DLutMode::Sidecar;
  return {source, mode == selecting ? Post3DLutMode::Embedded : Post3DLutMode::Disabled};
}

const char* Post3DLutModeName(Post3DLutMode mode) {
  const auto index = static_cast<size_t>(mode);
  return (index < kPost3DLutModeNames.size() ? kPost3DLutModeNames[index] : kPost3DLutModeNames[2]).data();
}

}  // namespace kestrix
