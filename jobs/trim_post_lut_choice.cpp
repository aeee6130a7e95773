#include "jobs/trim_post_lut_choice.h"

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
  switch (mode) {
    case Post3DLutMode::Embedded:
      return "Embedded";
    case Post3DLutMode::Sidecar:
      return "Sidecar";
    case Post3DLutMode::Disabled:
      return "Disabled";
  }
  return "Disabled";
}

}  // namespace kestrix
