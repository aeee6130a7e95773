/*
 * Pins the arithmetic that places a trim in time: frame rates, the audio sample at a frame, buffer
 * sizes, the range check and the span of motion samples. Rates are 16.16 fixed point, so 24 frames
 * a second is 24 << 16, and the audio test takes rates in that form. The tests share no state.
 * Much of each table sits at the edges, where a result must saturate, come back empty or be
 * refused instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "jobs/trim_timing.h"

namespace kestrix {
namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

TEST(TrimTimingTest, FrameRatesIn16Point16) {
  struct Case {
    uint32_t timeScale, duration, files;
    uint64_t fileRate, clipRate;
  };
  // The file rate is rounded to nearest: 30000 × 65536 / 1001 = 1964115.88 gives 1964116. The clip
  // rate multiplies the already rounded file rate by the number of files. A zero duration gives 0
  // instead of a division by zero.
  const Case cases[] = {
      {24, 1, 1, 24u << 16, 24u << 16},
      {30000, 1001, 1, 1964116, 1964116},
      {24000, 1001, 2, 1571293, 2 * 1571293},
      {65536, 1, 1, uint64_t{1} << 32, uint64_t{1} << 32},  // 0 in 32 bits
      {0xFFFFFFFF, 1, 3, uint64_t{0xFFFFFFFF} << 16, 3 * (uint64_t{0xFFFFFFFF} << 16)},
      {24, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MovieFileFrameRate16(c.timeScale, c.duration), c.fileRate) << c.timeScale << "/" << c.duration;
    EXPECT_EQ(ClipFrameRate16(c.timeScale, c.duration, c.files), c.clipRate) << c.timeScale << "/" << c.duration;
  }
}

TEST(TrimTimingTest, AudioSampleOfFrameMatchesTheNarrowFormAndNeverWraps) {
  // Where the 64-bit form of the original arithmetic holds, the result is the same.
  for (uint32_t rate : {44100u, 48000u, 96000u}) {
    for (uint64_t fileRate : {uint64_t{24} << 16, uint64_t{1964116}, uint64_t{2} * 1571293}) {
      for (uint64_t frame : {0ull, 1ull, 17ull, 1000ull, 123456ull}) {
        // The largest product here, 96000 × 123456 × 65536, is about 7.8 × 10^14, so this plain
        // 64-bit reference cannot overflow.
        const uint64_t narrow = (uint64_t{rate} * frame * 65536 + 32768) / fileRate;
        EXPECT_EQ(AudioSampleOfFrame(rate, frame, fileRate), narrow) << rate << " " << fileRate << " " << frame;
      }
    }
  }
  EXPECT_EQ(AudioSampleOfFrame(48000, 10, 24u << 16), 20000u);
  // r × frame × 65536 overflows 64 bits here; the exact quotient is 2^40 × 48000 / 24.
  EXPECT_EQ(AudioSampleOfFrame(48000, uint64_t{1} << 40, 24u << 16), (uint64_t{1} << 40) * 2000);
  // A quotient too large for 64 bits saturates at the maximum, and a zero rate gives sample 0.
  EXPECT_EQ(AudioSampleOfFrame(0xFFFFFFFF, kU64Max, 1), kU64Max);
  EXPECT_EQ(AudioSampleOfFrame(48000, 10, 0), 0u);
}

TEST(TrimTimingTest, BufferSizesRefuseWhatDoesNotFit32Bits) {
  EXPECT_EQ(AudioBufferBytes(24, 2, 2000), 12000u);
  EXPECT_EQ(AudioBufferBytes(16, 1, 0), 0u);
  // 32 bits × 8 channels is 32 bytes a frame, and 32 × 2^27 = 2^32 is one more than 32 bits can
  // hold. The next case overflows 64 bits as well and must not wrap to a small size.
  EXPECT_EQ(AudioBufferBytes(32, 8, uint64_t{1} << 27), std::nullopt);
  EXPECT_EQ(AudioBufferBytes(32, 0xFFFFFFFF, kU64Max), std::nullopt);
  EXPECT_EQ(TrimSampleBufferBytes(1000), 1000u + 4608 + 256);
  // The largest size that fits, followed by one byte more. For kU64Max the 64-bit sum itself would
  // wrap to 4863.
  EXPECT_EQ(TrimSampleBufferBytes(0xFFFFFFFFull - 4608 - 256), 0xFFFFFFFFu);
  EXPECT_EQ(TrimSampleBufferBytes(0xFFFFFFFFull - 4608 - 255), std::nullopt);
  EXPECT_EQ(TrimSampleBufferBytes(kU64Max), std::nullopt);
}

TEST(TrimTimingTest, TrimRangeInsideClip) {
  struct Case {
    uint64_t first, count, clipFrames;
    bool inside;
  };
  // The end is exclusive, so 10+10 fits a clip of 20 frames. An empty range is still refused when
  // it starts past the end, as in 21+0.
  const Case cases[] = {
      {10, 10, 20, true}, {19, 1, 20, true},       {20, 1, 20, false},
      {0, 20, 20, true},  {0, 21, 20, false},      {21, 0, 20, false},
      {5, kU64Max - 2, 20, false},                 // first + count wraps to 2
      {kU64Max, 2, 20, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimRangeInsideClip(c.first, c.count, c.clipFrames), c.inside) << c.first << "+" << c.count;
  }
}

TEST(TrimTimingTest, MotionSamplesOfSpan) {
  struct Case {
    float t0, t1;
    uint32_t rate;
    uint64_t samples, first, count;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float sensorRate = 24000.0f / 1001.0f;
  // The start is round(t0 × rate), held to the last sample; the end is ceil(t1 × rate), held to
  // the sample count. In the third row 100.1 gives 100 and 200.2 gives 201, so 101 samples.
  // Infinite times must be clamped before the conversion to an integer, which is undefined for
  // values out of range.
  const Case cases[] = {
      {10.0f / 24, 20.0f / 24, 200, 1000, 83, 84},             // round(83.33) .. ceil(166.67)
      {0.0f, 1.0f, 200, 100, 0, 100},                          // end clamped to the sample count
      {12 / sensorRate, 24 / sensorRate, 200, 201, 100, 101},  // to the clip's end: its last sample too
      {12 / sensorRate, 24 / sensorRate, 100, 101, 50, 51},
      {0.5f, 1.0f, 200, 50, 49, 1},                            // both clamped: the last sample
      {0.25f, 5.0f, 2, 1000, 1, 9},                            // 0.5 rounds away from zero
      {0.0f, 1.0f, 0, 100, 0, 0},                              // no such track
      {0.0f, 1.0f, 200, 0, 0, 0},                              // a track without samples
      {inf, inf, 200, 10, 9, 1},
  };
  for (const Case& c : cases) {
    const MotionSampleSpan span = MotionSamplesOfSpan(c.t0, c.t1, c.rate, c.samples);
    EXPECT_EQ(span.first, c.first) << c.t0 << " " << c.t1 << " " << c.rate;
    EXPECT_EQ(span.count, c.count) << c.t0 << " " << c.t1 << " " << c.rate;
  }
}

}  // namespace
}  // namespace kestrix
