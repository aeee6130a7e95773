#pragma once
// The processed-image size of a frame at one requested scale, for the clip's
// resolution list and the frame's own answer.
#include <cstdint>
#include <optional>

#include "api/clip_processing_settings.h"
#include "movie/frame_header.h"

namespace kestrix::api {

struct ScaledResolution {
  std::uint32_t width;
  std::uint32_t height;
  std::int32_t effectiveScaleIndex;  // requested scale plus the header's own, at most 3
};

// Empty when the header's block dimensions give a zero divisor.
std::optional<ScaledResolution> ProcessedResolutionAt(const FrameHeader& header, const SettingsCropRect& crop,
                                                      std::int32_t requestedScaleIndex);

}  // namespace kestrix::api
