// Writes the clips of the host-side tests, which link nothing of the library
// but its shared form:
//   kestrix-test-clips report <path>    2 cards, 10 frames, audio, timecode, gyroscope
//   kestrix-test-clips dropped <path>   6 frames, the third dropped
//   kestrix-test-clips scene <path>     4 frames of the demo scene, 256 x 128, coding mode 0
//   kestrix-test-clips scene-mode1 <path>   the same in coding mode 1
//   kestrix-test-clips untracked-29.97 <path>   4 frames at 30000/1001, no timecode track
//   kestrix-test-clips untracked-25 <path>      4 frames at 25 fps, no timecode track
//   kestrix-test-clips drop-frame-track <path>  4 frames at 30000/1001, a drop-frame timecode track
#include <cstdio>
#include <exception>
#include <string>

#include "demo_clips.h"
#include "demo_scene.h"
#include "movie/metadata_keys.h"
#include "support/synthetic_clip.h"

int main(int argc, char** argv) {
  using kestrix::KtrxMetadataKey;
  using kestrix::test::SyntheticClip;
  if (argc != 3) {
    std::fputs("usage: kestrix-test-clips report|dropped|scene|scene-mode1|untracked-29.97|untracked-25|"
               "drop-frame-track <path>\n",
               stderr);
    return 2;
  }
  const std::string kind = argv[1], path = argv[2];
  try {
    if (kind == "report") {
      SyntheticClip()
          .Cards(2)
          .FrameCount(10)
          .Audio({24, 2, 48000})
          .Timecode({.first_frame = 86400})
          .Gyroscope(200)
          .Metadata(KtrxMetadataKey::ReelName, std::string("A\x01" "B"))
          .Write(path);
    } else if (kind == "dropped") {
      SyntheticClip().FrameCount(6).Timecode({.first_frame = 86400}).DropFrames({2}).Write(path);
    } else if (kind == "untracked-29.97") {
      SyntheticClip().FrameRate(30000, 1001).FrameCount(4).Write(path);
    } else if (kind == "untracked-25") {
      SyntheticClip().FrameRate(25, 1).FrameCount(4).Write(path);
    } else if (kind == "drop-frame-track") {
      SyntheticClip().FrameRate(30000, 1001).FrameCount(4).Timecode({.first_frame = 1800, .drop_frame = true}).Write(path);
    } else if (kind == "scene" || kind == "scene-mode1") {
      const kestrix::demo::DemoScene scene(256, 128);
      kestrix::demo::WriteDemoClip(scene, {kind == "scene" ? 0 : 1, 4}, path);
    } else {
      std::fprintf(stderr, "kestrix-test-clips: no clip kind \"%s\"\n", kind.c_str());
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix-test-clips: %s\n", e.what());
    return 1;
  }
  return 0;
}
