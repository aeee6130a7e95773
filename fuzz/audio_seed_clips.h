#pragma once
// Clips with audio that the clip and trim targets both start from, so that
// their audio checks are reached at once: both kinds of sound entry the writer
// makes (stereo 24-bit is version 1, more channels version 2), a low rate
// with motion data and a dropped frame within the audio. A few frames each,
// which is all a trim of the trim target copies.
#include <string>
#include <vector>

#include "support/synthetic_clip.h"

namespace kestrix::fuzz {

struct AudioSeedClip {
  std::string name;
  test::SyntheticClip clip;
};

inline std::vector<AudioSeedClip> AudioSeedClips() {
  std::vector<AudioSeedClip> seeds(4);
  seeds[0].name = "audio-8k-stereo-24-motion.ktrx";
  seeds[0].clip.FrameCount(3).Audio({24, 2, 8000}).Gyroscope(50).Accelerometer(25);
  seeds[1].name = "audio-48k-4ch-24.ktrx";
  seeds[1].clip.FrameCount(2).Audio({24, 4, 48000});
  seeds[2].name = "audio-8k-dropped.ktrx";
  seeds[2].clip.FrameCount(4).DropFrames({1}).Audio({24, 2, 8000});
  seeds[3].name = "audio-8k-6ch-16.ktrx";
  seeds[3].clip.FrameCount(3).Audio({16, 6, 8000});
  return seeds;
}

}  // namespace kestrix::fuzz
