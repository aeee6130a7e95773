/*
 * Computes a trim's rates, positions and buffer sizes in functions that keep no state. A clip rate
 * is the divisor AudioSampleOfFrame expects, so a zero duration travels on as rate 0 and is caught
 * there. Rates and positions saturate at 64 bits, while buffer sizes beyond 32 bits come back
 * empty.
 */
#include "jobs/trim_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "movie/metadata_keys.h"

namespace kestrix {
namespace {

using u128 = unsigned __int128;

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
// Room the frame step leaves beyond the largest bitstream.
constexpr uint64_t kSampleSlackBytes = 4608;

uint64_t Saturate(u128 value) { return value > kU64Max ? kU64Max : static_cast<uint64_t>(value); }

// A float product to an index, clamped to [0, limit]; NaN gives 0.
uint64_t ClampedIndex(float value, uint64_t limit) {
  if (!(value > 0.0f)) return 0;
  // The constant is 2^64; casting a float that large to uint64_t is undefined, so it is caught
  // before the cast.
  if (value >= 18446744073709551616.0f) return limit;
  return std::min(static_cast<uint64_t>(value), limit);
}

}  // namespace

uint64_t MovieFileFrameRate16(uint32_t videoTimeScale, uint32_t frameDuration) {
  if (frameDuration == 0) return 0;
  // Half the duration rounds to nearest: 24000 / 1001 gives 1571293, not 1571292.
  return ((uint64_t{videoTimeScale} << 16) + (frameDuration >> 1)) / frameDuration;
}

uint64_t ClipFrameRate16(uint32_t videoTimeScale, uint32_t frameDuration, uint32_t movieFileCount) {
  return Saturate(u128{MovieFileFrameRate16(videoTimeScale, frameDuration)} * movieFileCount);
}

uint64_t AudioSampleOfFrame(uint32_t audioSampleRate, uint64_t frame, uint64_t clipFrameRate16) {
  if (clipFrameRate16 == 0) return 0;
  // The added 32768 offsets a rate that was rounded up: at 48000 Hz and rate 1571293, frame 1
  // gives 2002, where the bare quotient truncates to 2001.
  const u128 scaled = ((u128{audioSampleRate} * frame) << 16) + 32768;
  return Saturate(scaled / clipFrameRate16);
}

std::optional<uint32_t> AudioBufferBytes(uint32_t bitDepth, uint32_t channels, uint64_t sampleFrames) {
  const u128 bytes = u128{bitDepth} * channels * sampleFrames / 8;
  if (bytes > kU32Max) return std::nullopt;
  return static_cast<uint32_t>(bytes);
}

std::optional<uint32_t> TrimSampleBufferBytes(uint64_t maxBitstreamBytes) {
  const u128 bytes = u128{maxBitstreamBytes} + kSampleSlackBytes + GetPerFrameMetadataBlockSize();
  if (bytes > kU32Max) return std::nullopt;
  return static_cast<uint32_t>(bytes);
}

bool TrimRangeInsideClip(uint64_t first, uint64_t count, uint64_t clipFrames) {
  // The subtraction cannot wrap once the first test holds. An empty range at the clip's end
  // passes.
  return first <= clipFrames && count <= clipFrames - first;
}

MotionSampleSpan MotionSamplesOfSpan(float startSeconds, float endSeconds, uint32_t rate, uint64_t sampleCount) {
  if (sampleCount == 0 || rate == 0) return {};
  const float rateF = static_cast<float>(rate);
  // The first sample is one of the track's; the end, one past the last
  // sample taken, may be the track's end.
  const uint64_t first = ClampedIndex(std::round(startSeconds * rateF), sampleCount - 1);
  const uint64_t end = ClampedIndex(std::ceil(endSeconds * rateF), sampleCount);
  // An empty span still takes one sample: 0.5 s to 0.5 s at rate 100 gives first 50, count 1 on a
  // long enough track.
  return {first, end > first ? end - first : 1};
}

}  // namespace kestrix
