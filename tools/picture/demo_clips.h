#pragma once
// The demo's clips: the test scene's frames as real bitstreams, with audio,
// timecode, motion data and clip metadata.
#include <cstdint>
#include <string>

#include "demo_scene.h"

namespace kestrix::demo {

inline constexpr uint16_t kDemoWidth = 1920, kDemoHeight = 1080;
inline constexpr uint32_t kDemoTimeScale = 24000, kDemoFrameDuration = 1001, kDemoFramesPerSecond = 24;
inline constexpr uint32_t kDemoFirstFrame = 3600 * kDemoFramesPerSecond;  // 01:00:00:00

struct DemoClipSpec {
  int codingMode;  // 0 or 1
  uint64_t frames;
};

// Writes the clip at `path` (which must not exist); returns its size in bytes.
uint64_t WriteDemoClip(const DemoScene& scene, const DemoClipSpec& spec, const std::string& path);

}  // namespace kestrix::demo
