/*
 * Replaces the planes in a decoded buffer with those of the demo scene's frame. The exported C
 * function checks its arguments, copies the frame state and calls LayScene, which finds the planes
 * from the frame header, draws the scene at the matching scale and copies it in row by row. The
 * checks come before the first copy, so a refused call leaves the buffer untouched. Drawn scenes
 * are kept per frame size and shared between calls.
 */
#include "scene_reference.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "api/frame_state.h"
#include "demo_scene.h"
#include "jobs/decode_buffer_layout.h"
#include "jobs/decode_geometry.h"

namespace kestrix::demo {
namespace {

// The plane offsets are worked out with these flags, so they must equal the flags of the job that
// wrote the buffer.
constexpr std::uint8_t kManualDecodeFlags = 0x07;

// Scenes are costly to draw and transform: one per frame size.
const DemoScene& SceneOfSize(std::uint16_t width, std::uint16_t height) {
  static std::mutex lock;
  static std::map<std::pair<std::uint16_t, std::uint16_t>, std::unique_ptr<DemoScene>> scenes;
  std::lock_guard hold(lock);
  auto& scene = scenes[{width, height}];
  if (!scene) scene = std::make_unique<DemoScene>(width, height);
  return *scene;
}

// Rows of `source` (width x rows, packed) over a plane of `stride` samples a row.
template <typename T>
void CopyPlane(const std::vector<T>& source, std::uint32_t width, std::uint32_t rows, T* plane, std::uint64_t stride,
               std::uint32_t planeWidth, std::uint32_t planeRows) {
  // The smallest of the three widths keeps a row from running into the next one. With a source and
  // plane 960 wide and a stride of 1024, 960 samples are copied and the last 64 keep their
  // contents.
  const std::uint32_t w = std::min<std::uint64_t>({width, planeWidth, stride});
  for (std::uint32_t y = 0; y < std::min(rows, planeRows); ++y) {
    std::memcpy(plane + y * stride, source.data() + std::size_t{y} * width, w * sizeof(T));
  }
}

void LayScene(const FrameState& state, std::uint64_t frameIndex, std::uint8_t* decoded, std::uint64_t decodedBytes) {
  const FrameHeader& header = state.header;
  if (header.codingMode > 1) {
    throw std::runtime_error("the scene is drawn for coding modes 0 and 1, this frame is coding mode " +
                             std::to_string(unsigned(header.codingMode)));
  }
  const bool mode1 = header.codingMode == 1;
  const auto scale = static_cast<std::int32_t>(state.scaleIndex);
  if (scale > 1) throw std::runtime_error("the scene is drawn at full and half resolution only");
  if (header.frameWidth % 16 != 0 || header.frameHeight % 8 != 0 || header.frameWidth == 0) {
    throw std::runtime_error("the frame size is not one the scene is drawn at");
  }
  const DecodeBufferLayout layout = GetDecodeBufferLayout(header, kManualDecodeFlags, scale);
  // Checked before the first write, since the plane pointers below are formed from the layout's
  // offsets without further tests.
  if (layout.kind != DecodeLayoutKind::Planes || layout.tailOffset > decodedBytes) {
    throw std::runtime_error("the decoded buffer does not hold the planes");
  }
  DecodeGeometry g{};
  BuildDecodeGeometry(&g, scale, header,
                      CropRect{state.cropRect[0], state.cropRect[1], state.cropRect[2], state.cropRect[3]});
  // Both heights are divisors in the stride calculations below.
  if (g.planeHeight == 0 || g.diffHeight == 0) throw std::runtime_error("the frame has no planes at this scale");

  const DemoScene& scene = SceneOfSize(header.frameWidth, header.frameHeight);
  const test::Mode0Planes full = scene.Frame(frameIndex);
  const test::Mode0Planes planes = scale == 0 ? full : HalvedPlanes(full, mode1);
  // Coding mode 1 halves its difference planes at half resolution; coding mode 0 keeps them.
  const std::uint32_t diffDivisor = scale == 1 && mode1 ? 4 : 2;
  const std::uint32_t diffRows = full.height / diffDivisor, diffWidth = full.width / diffDivisor;
  auto* plane0 = reinterpret_cast<std::uint16_t*>(decoded);
  // The offsets are in bytes, so they are added before the cast to samples.
  auto* planeA = reinterpret_cast<std::int16_t*>(decoded + layout.planeAOffset);
  auto* planeB = reinterpret_cast<std::int16_t*>(decoded + layout.planeBOffset);
  // The stride in samples is the plane's total divided by its rows, so padding at the end of the
  // rows is counted in.
  CopyPlane(planes.plane0, planes.width, planes.height, plane0, layout.plane0Samples / g.planeHeight, g.planeWidth,
            g.planeHeight);
  CopyPlane(planes.a, diffWidth, diffRows, planeA, layout.diffSamples / g.diffHeight, g.diffWidth, g.diffHeight);
  CopyPlane(planes.b, diffWidth, diffRows, planeB, layout.diffSamples / g.diffHeight, g.diffWidth, g.diffHeight);
}

}  // namespace
}  // namespace kestrix::demo

// The boundary to C callers: exceptions derived from std::exception are turned into -1 and a text
// here. A state larger than FrameState is accepted, and its first part is used.
extern "C" int KestrixDemoSceneOverDecoded(const void* frameState, std::uint64_t frameStateBytes,
                                           std::uint64_t frameIndex, void* decoded, std::uint64_t decodedBytes,
                                           char* why, std::size_t whyBytes) {
  try {
    if (frameState == nullptr || decoded == nullptr || frameStateBytes < sizeof(kestrix::FrameState)) {
      throw std::runtime_error("no frame state or no decoded buffer");
    }
    kestrix::FrameState state;
    // Copied because the caller's pointer is untyped and need not be aligned for FrameState. The
    // tag is then tested before other fields are used.
    std::memcpy(&state, frameState, sizeof state);
    if (state.tag != kestrix::FrameStateTag) throw std::runtime_error("not a frame state");
    kestrix::demo::LayScene(state, frameIndex, static_cast<std::uint8_t*>(decoded), decodedBytes);
    return 0;
  } catch (const std::exception& error) {
    // snprintf cuts a long message to whyBytes and still ends it with NUL. A caller that wants no
    // text may pass null.
    if (why != nullptr && whyBytes > 0) std::snprintf(why, whyBytes, "%s", error.what());
    return -1;
  }
}
