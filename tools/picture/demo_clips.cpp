/*
 * Encodes all frames of a clip into memory on several threads, then gives them to a clip builder
 * that adds sound, timecode, motion data and metadata and writes the result to disk. The coding
 * mode in the spec picks both the frame encoder and the clip number.
 */
#include "demo_clips.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "movie/metadata_keys.h"
#include "tests/support/synthetic_clip.h"

namespace kestrix::demo {
namespace {

// Every frame's bitstream, encoded on a few threads (the machine is shared).
std::vector<std::vector<uint8_t>> EncodeFrames(const DemoScene& scene, const DemoClipSpec& spec) {
  std::vector<std::vector<uint8_t>> frames(spec.frames);
  std::atomic<uint64_t> next{0};
  auto work = [&] {
    // The atomic post-increment hands each index to one worker, so no two write the same element,
    // and the vector is not resized while they run.
    for (uint64_t i; (i = next++) < spec.frames;) {
      frames[i] = spec.codingMode == 0 ? EncodeMode0SceneFrame(scene, i) : EncodeMode1SceneFrame(scene, i);
    }
  };
  // hardware_concurrency may return 0, and the clamp then still gives one worker; 16 gives 8, cut
  // to 6.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  // Destroying the jthreads joins them, so every frame is finished before the vector is returned.
  pool.clear();
  return frames;
}

}  // namespace

uint64_t WriteDemoClip(const DemoScene& scene, const DemoClipSpec& spec, const std::string& path) {
  // Shared ownership lets copies of the callback below refer to one set of bitstreams.
  const auto frames = std::make_shared<std::vector<std::vector<uint8_t>>>(EncodeFrames(scene, spec));
  test::SyntheticClip clip;
  clip.FrameSize(scene.Width(), scene.Height())
      .FrameRate(kDemoTimeScale, kDemoFrameDuration)
      .FrameCount(spec.frames)
      .Bitstream([frames](uint64_t index) { return frames->at(index); })
      .Audio({.bits = 24, .channels = 2, .sample_rate = 48000})
      .Timecode({.first_frame = kDemoFirstFrame, .drop_frame = false})
      .Gyroscope(200)
      .Accelerometer(100)
      .Metadata(KtrxMetadataKey::ReelName, std::string("A001"))
      .Metadata(KtrxMetadataKey::ClipNumber, std::string(spec.codingMode == 0 ? "A001C001" : "A001C002"))
      .Metadata(KtrxMetadataKey::Scene, std::string("1"))
      .Metadata(KtrxMetadataKey::Take, std::string("3"))
      .Metadata(KtrxMetadataKey::ProductionName, std::string("Kestrix demo"))
      .Metadata(KtrxMetadataKey::ViewingGamma, std::string("Corwyn Film"))
      .Metadata(KtrxMetadataKey::ViewingGamut, std::string("Rec.709"));
  clip.Write(path);
  return std::filesystem::file_size(path);
}

}  // namespace kestrix::demo
