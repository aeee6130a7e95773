#include "movie/timecode.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix {
namespace {

struct TimecodeCase {
  std::uint32_t frames;
  std::uint32_t rate;
  bool drop;
  const char* text;
};

// Each text converts back to its frame count.
const TimecodeCase kRoundTrips[] = {
    {0, 30, true, "00:00:00;00"},
    {1799, 30, true, "00:00:59;29"},
    {1800, 30, true, "00:01:00;02"},
    {3597, 30, true, "00:01:59;29"},
    {3598, 30, true, "00:02:00;02"},
    {17981, 30, true, "00:09:59;29"},
    {17982, 30, true, "00:10:00;00"},
    {6 * 17982, 30, true, "01:00:00;00"},
    {3599, 60, true, "00:00:59;59"},
    {3600, 60, true, "00:01:00;04"},
    {35964, 60, true, "00:10:00;00"},
    {90, 25, true, "00:00:03;15"},
    {90, 25, false, "00:00:03:15"},
    {1800, 30, false, "00:01:00:00"},
    {24 * 3600 * 24 - 1, 24, false, "23:59:59:23"},
    {12 * 3600 * 60 + 59, 60, false, "12:00:00:59"},
};

TEST(Timecode, FramesToTextAndBack) {
  for (const TimecodeCase& c : kRoundTrips) {
    std::string text;
    ASSERT_TRUE(FramesToTimecode(c.frames, c.rate, c.drop, text));
    EXPECT_EQ(text, c.text) << c.frames << " @ " << c.rate;
    std::uint64_t frames = 0;
    ASSERT_TRUE(TimecodeToFrames(c.text, c.rate, c.drop, frames)) << c.text;
    EXPECT_EQ(frames, c.frames) << c.text;
  }
}

TEST(Timecode, DayWrapsToMidnight) {
  std::string text;
  ASSERT_TRUE(FramesToTimecode(24 * 3600 * 24, 24, false, text));
  EXPECT_EQ(text, "00:00:00:00");
}

TEST(Timecode, EveryDropFrameCountRoundTrips) {
  // Two hours at 29.97 and 59.94: every count gets a distinct, parseable text.
  for (std::uint32_t rate : {30u, 60u}) {
    const std::uint32_t tenMinutes = rate == 30 ? 17982 : 35964;
    for (std::uint32_t n = 0; n < 12 * tenMinutes; ++n) {
      std::string text;
      ASSERT_TRUE(FramesToTimecode(n, rate, true, text));
      std::uint64_t back = ~0ull;
      ASSERT_TRUE(TimecodeToFrames(text, rate, true, back)) << text;
      ASSERT_EQ(back, n) << text;
    }
  }
}

TEST(Timecode, PackedBcd) {
  EXPECT_EQ(FramesToBcd(1800, 30, true), 0x80010002u);
  EXPECT_EQ(FramesToBcd(1800, 30, false), 0x00010000u);
  EXPECT_EQ(FramesToBcd(90, 25, true), 0x00000315u);  // only 30 and 60 drop frames
  EXPECT_EQ(FramesToBcd(86399 * 24 + 23, 24, false), 0x23595923u);
  EXPECT_EQ(BcdToFrames(0x80010002u, 30), 1800u);
  EXPECT_EQ(BcdToFrames(0x80100000u, 60), 35964u);
  EXPECT_EQ(BcdToFrames(0x00010000u, 30), 1800u);
  EXPECT_EQ(BcdToFrames(0x80010002u, 25), 60u * 25 + 2);  // flag ignored at other rates
  EXPECT_EQ(BcdToFrames(0x25000000u, 24), 3600u * 24);   // hours of 24 or more lose one day
}

TEST(Timecode, ParsingRejectsMalformedText) {
  struct Case {
    const char* text;
    std::uint32_t rate;
    bool drop;
  };
  const Case rejected[] = {
      {"00:01:00;00", 30, true},  {"00:01:00;01", 30, true}, {"00:01:00;01", 60, true},
      {"24:00:00:00", 30, false}, {"00:60:00:00", 30, false}, {"00:00:60:00", 30, false},
      {"00:00:00:30", 30, false}, {"00:00:00:25", 25, false}, {"00:00:01:0", 30, false},
      {"00:00:01:000", 30, false}, {"00/00/01/00", 30, false}, {"0a:00:01:00", 30, false},
      {"00:00:01:-1", 30, false}, {"", 30, false},
  };
  for (const Case& c : rejected) {
    std::uint64_t frames = 12345;
    EXPECT_FALSE(TimecodeToFrames(c.text, c.rate, c.drop, frames)) << c.text;
    EXPECT_EQ(frames, 12345u) << c.text;
  }
  std::uint64_t frames = 0;
  EXPECT_TRUE(TimecodeToFrames("00.00.01.00", 30, false, frames));
  EXPECT_EQ(frames, 30u);
  EXPECT_TRUE(TimecodeToFrames("00:10:00;00", 30, true, frames));
  EXPECT_EQ(frames, 17982u);
  // The lowest frame rule needs ss = 0: a later second of a dropping minute starts at 0.
  EXPECT_TRUE(TimecodeToFrames("00:01:01;00", 30, true, frames));
  EXPECT_EQ(frames, 1828u);
}

TEST(Timecode, ZeroRateFailsCleanly) {
  std::string text = "untouched";
  EXPECT_FALSE(FramesToTimecode(100, 0, false, text));
  EXPECT_FALSE(FramesToTimecode(100, 0, true, text));
  EXPECT_EQ(text, "untouched");
  std::uint64_t frames = 7;
  EXPECT_FALSE(TimecodeToFrames("00:00:00:00", 0, false, frames));
  EXPECT_EQ(frames, 7u);
  EXPECT_EQ(FramesToBcd(100, 0, true), 0u);
  EXPECT_EQ(BcdToFrames(0x80010002u, 0), 2u);
}

}  // namespace
}  // namespace kestrix
