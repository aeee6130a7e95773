#pragma once
// The arithmetic of a trim: frame rates in 16.16 fixed point, the audio
// sample frames that belong to a frame, the motion samples of a time span and
// the sizes of the buffers a step asks for. Rates are 64-bit and products
// 128-bit, so no clip the reader accepts divides by zero or wraps; where the
// values fit in the narrower forms the results are the same.
#include <cstdint>
#include <optional>

namespace kestrix {

// (timeScale × 65536 + frameDuration / 2) / frameDuration; 0 for a zero duration.
uint64_t MovieFileFrameRate16(uint32_t videoTimeScale, uint32_t frameDuration);
// The clip's rate: that of one movie file times the number of files (saturated).
uint64_t ClipFrameRate16(uint32_t videoTimeScale, uint32_t frameDuration, uint32_t movieFileCount);

// The first audio sample frame of `frame`: (rate × frame × 65536 + 32768) /
// clipFrameRate16, saturated; 0 when the frame rate is 0.
uint64_t AudioSampleOfFrame(uint32_t audioSampleRate, uint64_t frame, uint64_t clipFrameRate16);
// Bytes of `sampleFrames` PCM sample frames; nullopt beyond 32 bits.
std::optional<uint32_t> AudioBufferBytes(uint32_t bitDepth, uint32_t channels, uint64_t sampleFrames);
// The frame step's sample buffer: per-frame block, bitstream and slack;
// nullopt beyond 32 bits.
std::optional<uint32_t> TrimSampleBufferBytes(uint64_t maxBitstreamBytes);

// The audio sample frames one step copies at most: the audio of a sample that
// lasts long takes several turns of the trim thread.
inline constexpr uint64_t kMaxTrimAudioFramesPerStep = uint64_t{1} << 20;

// first + count within a clip of `clipFrames` frames, without overflow.
bool TrimRangeInsideClip(uint64_t first, uint64_t count, uint64_t clipFrames);

// The motion samples of [t0, t1] seconds on a track of `rate` samples per
// second and `sampleCount` samples; count 0 when the track is empty.
struct MotionSampleSpan {
  uint64_t first = 0;
  uint64_t count = 0;
};
MotionSampleSpan MotionSamplesOfSpan(float startSeconds, float endSeconds, uint32_t rate, uint64_t sampleCount);

}  // namespace kestrix
