/*
 * Checks the conversions between frame counts, timecode text and packed BCD, and between a clip's
 * frame index and its timecode. Tables of worked values pin single cases, while long loops convert
 * each count to text and back and demand the same number. Counting builds the TimecodeInfo that
 * the clip-level tests share; there the count shown is the base frame plus the index, modulo one
 * day. Outputs are preset to odd values, so a call that reports success without writing, or writes
 * on failure, is caught.
 */
#include "movie/timecode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace kestrix {
namespace {

// One count at one rate with its text. The drop flag picks the last separator, and it changes the
// numbering only at rates 30 and 60.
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

// At 30 drop frame, count 1800 opens minute 1, where numbers 00 and 01 are skipped, so it reads
// 00:01:00;02. Minute 10 skips nothing: 17982 = 18000 - 9 * 2 reads 00:10:00;00.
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
  // 24 * 3600 * 24 = 2,073,600 is one more than the last count of the day, 23:59:59:23.
  ASSERT_TRUE(FramesToTimecode(24 * 3600 * 24, 24, false, text));
  EXPECT_EQ(text, "00:00:00:00");
}

TEST(Timecode, EveryDropFrameCountRoundTrips) {
  // Two hours at 29.97 and 59.94: every count gets a distinct, parseable text.
  for (std::uint32_t rate : {30u, 60u}) {
    // Nine of ten minutes skip numbers: 18000 - 9 * 2 = 17982 and 36000 - 9 * 4 = 35964.
    const std::uint32_t tenMinutes = rate == 30 ? 17982 : 35964;
    for (std::uint32_t n = 0; n < 12 * tenMinutes; ++n) {
      std::string text;
      ASSERT_TRUE(FramesToTimecode(n, rate, true, text));
      // A preset that no count in the loop equals, so a result that was never written cannot pass
      // for a match.
      std::uint64_t back = ~0ull;
      ASSERT_TRUE(TimecodeToFrames(text, rate, true, back)) << text;
      ASSERT_EQ(back, n) << text;
    }
  }
}

TEST(Timecode, PackedBcd) {
  // Each hex digit is one decimal digit of hh mm ss ff, and the top bit is the drop-frame flag:
  // 00:01:00;02 gives 0x00010002 plus 0x80000000.
  EXPECT_EQ(FramesToBcd(1800, 30, true), 0x80010002u);
  EXPECT_EQ(FramesToBcd(1800, 30, false), 0x00010000u);
  EXPECT_EQ(FramesToBcd(90, 25, true), 0x00000315u);  // only 30 and 60 drop frames
  // 86399 seconds is 23:59:59, and the remaining 23 frames fill the last byte.
  EXPECT_EQ(FramesToBcd(86399 * 24 + 23, 24, false), 0x23595923u);
  EXPECT_EQ(BcdToFrames(0x80010002u, 30), 1800u);
  // Ten minutes are 36000 numbers at 60, less 9 * 4 skipped ones.
  EXPECT_EQ(BcdToFrames(0x80100000u, 60), 35964u);
  EXPECT_EQ(BcdToFrames(0x00010000u, 30), 1800u);
  // Without skipping, minute 1 starts at 1500 and the frame number 2 is added, which gives 1502.
  EXPECT_EQ(BcdToFrames(0x80010002u, 25), 60u * 25 + 2);  // flag ignored at other rates
  // Hour 25 turns into hour 1, or 86,400 frames.
  EXPECT_EQ(BcdToFrames(0x25000000u, 24), 3600u * 24);   // hours of 24 or more lose one day
}

TEST(Timecode, ParsingRejectsMalformedText) {
  struct Case {
    const char* text;
    std::uint32_t rate;
    bool drop;
  };
  // The groups are numbers that drop frame skips, fields at or above their limit, frame fields of
  // the wrong length, a separator that is not accepted, and characters that are not digits.
  const Case rejected[] = {
      {"00:01:00;00", 30, true},  {"00:01:00;01", 30, true}, {"00:01:00;01", 60, true},
      {"00:01:00;03", 60, true},
      {"24:00:00:00", 30, false}, {"00:60:00:00", 30, false}, {"00:00:60:00", 30, false},
      {"00:00:00:30", 30, false}, {"00:00:00:25", 25, false}, {"00:00:01:0", 30, false},
      {"00:00:01:000", 30, false}, {"00/00/01/00", 30, false}, {"0a:00:01:00", 30, false},
      {"00:00:01:-1", 30, false}, {"", 30, false},
  };
  for (const Case& c : rejected) {
    // The preset has to survive, since callers may keep using their old value after a failed
    // parse.
    std::uint64_t frames = 12345;
    EXPECT_FALSE(TimecodeToFrames(c.text, c.rate, c.drop, frames)) << c.text;
    EXPECT_EQ(frames, 12345u) << c.text;
  }
  std::uint64_t frames = 0;
  // A full stop is accepted as a separator as well, while the slash above is not.
  EXPECT_TRUE(TimecodeToFrames("00.00.01.00", 30, false, frames));
  EXPECT_EQ(frames, 30u);
  EXPECT_TRUE(TimecodeToFrames("00:10:00;00", 30, true, frames));
  // Frame 00 is valid here because a minute divisible by ten skips nothing.
  EXPECT_EQ(frames, 17982u);
  // Drop-frame counting skips nothing at other rates: only the separator tells.
  EXPECT_TRUE(TimecodeToFrames("00:01:00;00", 24, true, frames));
  // 60 * 24 with nothing taken off, although drop frame is set.
  EXPECT_EQ(frames, 1440u);
  EXPECT_TRUE(TimecodeToFrames("00:01:00;01", 25, true, frames));
  EXPECT_EQ(frames, 1501u);
  // Two-digit frame numbers of 80 and more.
  EXPECT_TRUE(TimecodeToFrames("00:00:01:85", 90, false, frames));
  // One second of 90 frames plus 85; two digits are enough for any frame number at this rate.
  EXPECT_EQ(frames, 175u);
  // The lowest frame rule needs ss = 0: a later second of a dropping minute starts at 0.
  EXPECT_TRUE(TimecodeToFrames("00:01:01;00", 30, true, frames));
  // 61 * 30 = 1830, less the two numbers skipped at the start of minute 1.
  EXPECT_EQ(frames, 1828u);
}

// Timecodes count modulo a day: at 24 frames a second a day is 2,073,600
// frames, at 29.97 drop frame 2,589,408, at 59.94 drop frame 5,178,816.
constexpr std::uint32_t kDay24 = 24 * 86400;
constexpr std::uint32_t kDay25 = 25 * 86400;
// A drop-frame day is 144 blocks of ten minutes: 144 * 17982 here and 144 * 35964 for the constant
// below.
constexpr std::uint32_t kDay30Drop = 2589408;
constexpr std::uint32_t kDay60Drop = 5178816;

// Builds a timecode that starts at count `base`. Fields not set here keep their defaults.
TimecodeInfo Counting(std::uint32_t base, std::uint32_t rate, bool drop) {
  TimecodeInfo timecode;
  timecode.hasTimecode = true;
  timecode.baseFrame = base;
  timecode.framesPerSecond = rate;
  timecode.dropFrame = drop;
  return timecode;
}

TEST(Timecode, CountsOfTwoDaysOrMoreAreTakenModuloADay) {
  std::string text;
  ASSERT_TRUE(FramesToTimecode(4294967295u, 24, false, text));
  EXPECT_EQ(text, "06:16:10:15");  // 4,294,967,295 - 2071 days = 541,695 = 22,570 s + 15
  ASSERT_TRUE(FramesToTimecode(2 * kDay24 + 24, 24, false, text));
  EXPECT_EQ(text, "00:00:01:00");
  // Three whole days fall away and 1800 is left, the first count of minute 1. The day removed has
  // to be the shorter drop-frame day, or the text would drift.
  ASSERT_TRUE(FramesToTimecode(3 * kDay30Drop + 1800, 30, true, text));
  EXPECT_EQ(text, "00:01:00;02");
  EXPECT_EQ(FramesInADay(24, false), kDay24);
  // Drop frame does not shorten the day at a rate that skips no numbers.
  EXPECT_EQ(FramesInADay(24, true), kDay24);
  EXPECT_EQ(FramesInADay(30, true), kDay30Drop);
  EXPECT_EQ(FramesInADay(60, true), kDay60Drop);
  // A rate of 0 has no day length, and callers can recognise that by the 0.
  EXPECT_EQ(FramesInADay(0, true), 0u);
}

// A clip's frame and the text of its timecode, both ways.
struct FrameText {
  // Label for the failure trace; it takes no part in the check.
  const char* what;
  std::uint32_t base, rate;
  bool drop;
  // A frameCount of 0 means that the clip's length is unknown.
  std::uint64_t frameCount, index;
  const char* text;
};
// At 25 from a base of 2,159,995, index 5 reaches 2,160,000, exactly one day, and so reads
// 00:00:00:00. A clip that does not pass midnight has no upper bound: index 108 of a 48-frame clip
// still reads 01:00:04:12, which is 4 * 24 + 12 frames past the base.
const FrameText kFrameTexts[] = {
    {"25 from 23:59:59:20", kDay25 - 5, 25, false, 10, 0, "23:59:59:20"},
    {"25 from 23:59:59:20, last frame of the day", kDay25 - 5, 25, false, 10, 4, "23:59:59:24"},
    {"25 from 23:59:59:20, midnight", kDay25 - 5, 25, false, 10, 5, "00:00:00:00"},
    {"25 from 23:59:59:20, after midnight", kDay25 - 5, 25, false, 10, 9, "00:00:00:04"},
    {"29.97 drop from 23:59:59;25", kDay30Drop - 5, 30, true, 10, 4, "23:59:59;29"},
    {"29.97 drop from 23:59:59;25, midnight", kDay30Drop - 5, 30, true, 10, 5, "00:00:00;00"},
    {"29.97 drop from 23:59:59;25, after midnight", kDay30Drop - 5, 30, true, 10, 9, "00:00:00;04"},
    {"29.97 drop from 23:59:59;25, a minute on", kDay30Drop - 5, 30, true, 1805, 1804, "00:00:59;29"},
    {"29.97 drop from 23:59:59;25, first frame of minute 1", kDay30Drop - 5, 30, true, 1806, 1805, "00:01:00;02"},
    {"24 drop frame (23.976 without a track)", 0, 24, true, 1442, 1439, "00:00:59;23"},
    {"24 drop frame: nothing skipped at minute 1", 0, 24, true, 1442, 1440, "00:01:00;00"},
    {"24 drop frame, frame 1441", 0, 24, true, 1442, 1441, "00:01:00;01"},
    {"59.94 drop: minute 1 starts at 04", 0, 60, true, 4000, 3600, "00:01:00;04"},
    {"59.94 drop from 23:59:59;58, midnight", kDay60Drop - 2, 60, true, 3, 2, "00:00:00;00"},
    {"59.94 drop from 23:59:59;58, after midnight", kDay60Drop - 2, 60, true, 8, 7, "00:00:00;05"},
    {"24 from a base of a day", kDay24, 24, false, 2, 0, "00:00:00:00"},
    {"24 from a base of a day, frame 1", kDay24, 24, false, 2, 1, "00:00:00:01"},
    {"24 from a base of two days and a second", 2 * kDay24 + 24, 24, false, 2, 1, "00:00:01:01"},
    {"24 from a base of 4,294,967,295", 4294967295u, 24, false, 4, 0, "06:16:10:15"},
    {"24 from a base of 4,294,967,295, frame 1", 4294967295u, 24, false, 4, 1, "06:16:10:16"},
    {"24 from 01:00:00:00 (not passing midnight)", 86400, 24, false, 48, 0, "01:00:00:00"},
    {"24 from 01:00:00:00, frame 108", 86400, 24, false, 48, 108, "01:00:04:12"},
    {"24 from 01:00:00:00, past the clip's end, as always read", 86400, 24, false, 48, 240, "01:00:10:00"},
    {"24 from 01:00:00:00, no frame count known", 86400, 24, false, 0, 1, "01:00:00:01"},
};

TEST(Timecode, AClipsFrameAndTheTextOfItsTimecodeBothWays) {
  for (const FrameText& c : kFrameTexts) {
    SCOPED_TRACE(c.what);
    const TimecodeInfo timecode = Counting(c.base, c.rate, c.drop);
    std::string text;
    ASSERT_TRUE(TimecodeOfFrame(timecode, c.index, text));
    EXPECT_EQ(text, c.text);
    std::uint64_t index = ~0ull;
    // The text is a time of day, so the frame count is needed to tell whether a value below the
    // base lies after midnight or before the clip.
    EXPECT_TRUE(FrameOfTimecode(timecode, c.frameCount, c.text, index));
    EXPECT_EQ(index, c.index);
    // Has to agree with the two conversions above: the frame's text leads back to the same frame.
    EXPECT_TRUE(TimecodeNamesFrame(timecode, c.frameCount, c.index));
  }
}

// Around midnight, every frame of a clip gets a text of its own that names it.
TEST(Timecode, EveryFrameOfAClipPassingMidnightRoundTrips) {
  struct Clip {
    std::uint32_t rate;
    bool drop;
  };
  // Covers rates that skip numbers, rates that do not, and 24 with a drop flag that only changes
  // the separator.
  for (const Clip clip : {Clip{24, true}, Clip{25, false}, Clip{30, true}, Clip{60, true}, Clip{30, false}}) {
    constexpr std::uint64_t kFrames = 20000;
    // Starting 10000 frames before the end of the day puts midnight in the middle of the 20000
    // frames. The clip is far shorter than a day, so no text occurs twice. The largest day here,
    // 5,178,816, fits the 32-bit cast.
    const TimecodeInfo timecode = Counting(static_cast<std::uint32_t>(FramesInADay(clip.rate, clip.drop)) - 10000,
                                           clip.rate, clip.drop);
    for (std::uint64_t n = 0; n < kFrames; ++n) {
      std::string text;
      ASSERT_TRUE(TimecodeOfFrame(timecode, n, text));
      std::uint64_t back = ~0ull;
      ASSERT_TRUE(FrameOfTimecode(timecode, kFrames, text, back)) << clip.rate << " " << text;
      ASSERT_EQ(back, n) << clip.rate << " " << text;
    }
  }
}

// Texts that name no frame of the clip, and frames whose text would not name
// them back (these a sidecar cannot hold).
TEST(Timecode, TextsThatNameNoFrameAndFramesWithoutATimecodeOfTheirOwn) {
  struct Text {
    const char* what;
    std::uint32_t base, rate;
    bool drop;
    std::uint64_t frameCount;
    const char* text;
  };
  // 00:59:59:23 is count 86399, one before the base 86400, and the 48 frames never reach midnight,
  // so it names nothing. In the clip that does pass midnight, 00:00:00:05 would be index 10 of 10
  // frames and 23:59:59:19 lies one frame before the start. With an unknown length no passing of
  // midnight is assumed.
  const Text texts[] = {
      {"before the base of a clip not passing midnight", 86400, 24, false, 48, "00:59:59:23"},
      {"after midnight, past the clip's end", kDay25 - 5, 25, false, 10, "00:00:00:05"},
      {"just before the base of a clip passing midnight", kDay25 - 5, 25, false, 10, "23:59:59:19"},
      {"before the base, no frame count known", kDay25 - 5, 25, false, 0, "00:00:00:00"},
      {"a frame number 29.97 drop frame skips", 0, 30, true, 4000, "00:01:00;01"},
      {"a frame number 59.94 drop frame skips", 0, 60, true, 4000, "00:01:00;02"},
      {"the last frame number 59.94 drop frame skips", 0, 60, true, 4000, "00:01:00;03"},
      {"not a timecode", 0, 24, false, 10, "soon"},
  };
  for (const Text& c : texts) {
    SCOPED_TRACE(c.what);
    std::uint64_t index = 12345;
    EXPECT_FALSE(FrameOfTimecode(Counting(c.base, c.rate, c.drop), c.frameCount, c.text, index));
    EXPECT_EQ(index, 12345u);
  }

  struct Frame {
    const char* what;
    std::uint32_t base, rate;
    bool drop;
    std::uint64_t frameCount, index;
  };
  // One day on, the text repeats: with base 0, index 2,073,600 reads 00:00:00:00, which leads back
  // to frame 0. Such a frame has a text but not one of its own.
  const Frame frames[] = {
      {"a rate of 0", 0, 0, false, 10, 0},
      {"a day's frames on: the text is frame 0's", 0, 24, false, kDay24 + 1, kDay24},
      {"a day's frames on at 29.97 drop frame", 5, 30, true, kDay30Drop + 1, kDay30Drop},
      {"past the clip's end after midnight", kDay25 - 5, 25, false, 10, 10},
  };
  for (const Frame& c : frames) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(TimecodeNamesFrame(Counting(c.base, c.rate, c.drop), c.frameCount, c.index));
  }
}

// Above 100 frames a second the frame number of the second takes as many
// digits as it needs, and two below 100 as at every other rate.
TEST(Timecode, FrameNumbersOfThreeDigitsAndMore) {
  // Two digits are a minimum width: 5 is written as 05, and 100 as 100. In the row with the
  // largest rate the whole count lies within the first second, and a day at that rate no longer
  // fits 32 bits.
  const TimecodeCase texts[] = {
      {5, 120, false, "00:00:00:05"},
      {99, 120, false, "00:00:00:99"},
      {100, 120, false, "00:00:00:100"},
      {119, 120, false, "00:00:00:119"},
      {120, 120, false, "00:00:01:00"},
      {120 * 3600 + 100, 120, false, "01:00:00:100"},
      {200, 240, true, "00:00:00;200"},  // drop frame changes only the separator here
      {99, 100, false, "00:00:00:99"},
      {999, 1000, false, "00:00:00:999"},
      {1000 * 86400 - 1, 1000, false, "23:59:59:999"},
      {4294967294u, 4294967295u, false, "00:00:00:4294967294"},
      {98, 99, false, "00:00:00:98"},
  };
  for (const TimecodeCase& c : texts) {
    SCOPED_TRACE(std::to_string(c.frames) + " @ " + std::to_string(c.rate));
    std::string text;
    ASSERT_TRUE(FramesToTimecode(c.frames, c.rate, c.drop, text));
    EXPECT_EQ(text, c.text);
    std::uint64_t frames = ~0ull;
    ASSERT_TRUE(TimecodeToFrames(c.text, c.rate, c.drop, frames));
    EXPECT_EQ(frames, c.frames);
  }

  struct Rejected {
    const char* text;
    std::uint32_t rate;
  };
  // The frame number must be below the rate, and a third digit is allowed only without a leading
  // zero, so that each frame has one spelling. The last text would wrap to 4,294,967,286 in 32
  // bits and then pass as less than the rate, so the range check has to come before any narrowing.
  const Rejected rejected[] = {
      {"00:00:00:120", 120},  {"00:00:00:100", 100}, {"00:00:00:100", 99},   {"00:00:00:005", 120},
      {"00:00:00:0100", 1000}, {"00:00:00:1000", 1000}, {"00:00:00:10a", 120}, {"00:00:00::0", 120},
      {"00:00:00:42949672950", 4294967295u},
  };
  for (const Rejected& c : rejected) {
    std::uint64_t frames = 12345;
    EXPECT_FALSE(TimecodeToFrames(c.text, c.rate, false, frames)) << c.text << " @ " << c.rate;
    EXPECT_EQ(frames, 12345u) << c.text;
  }
}

// Every frame of a clip above 99 frames a second shows its time of day and
// its frame number of the second in decimal, and the text names it.
TEST(Timecode, EveryFrameOfAFastClipHasATextThatNamesIt) {
  for (std::uint32_t rate : {100u, 101u, 120u, 240u, 1000u}) {
    // The base is a count of frames, not of seconds: at rate 100 it reads 00:00:36:00, at 101 it
    // reads 00:00:35:65.
    constexpr std::uint32_t kBase = 3600;
    // Three seconds of frames make the frame number pass from its highest value back to 00 several
    // times.
    const std::uint64_t frameCount = 3ull * rate;
    const TimecodeInfo timecode = Counting(kBase, rate, false);
    for (std::uint64_t n = 0; n < frameCount; ++n) {
      const std::uint64_t count = kBase + n;
      const std::uint64_t s = count / rate;
      char want[32];
      // The expected text is worked out separately from the converter. %02u pads to two digits and
      // grows beyond that, which is the rule for the frame field.
      std::snprintf(want, sizeof want, "%02u:%02u:%02u:%02u", static_cast<unsigned>(s / 3600),
                    static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60),
                    static_cast<unsigned>(count % rate));
      std::string text;
      ASSERT_TRUE(TimecodeOfFrame(timecode, n, text));
      ASSERT_EQ(text, want) << rate;
      std::uint64_t back = ~0ull;
      ASSERT_TRUE(FrameOfTimecode(timecode, frameCount, text, back)) << rate << " " << text;
      ASSERT_EQ(back, n) << rate << " " << text;
      ASSERT_TRUE(TimecodeNamesFrame(timecode, frameCount, n)) << rate << " " << text;
    }
  }
}

// A clip made of a clip's frames from `index` on counts on with the same timecodes.
TEST(Timecode, TheBaseOfAClipFromALaterFrame) {
  EXPECT_EQ(BaseFrameOf(Counting(86400, 24, false), 12), 86412u);
  // A sum that fits 32 bits is kept as it is, even when it equals a whole day.
  EXPECT_EQ(BaseFrameOf(Counting(kDay24 - 1, 24, false), 1), kDay24);
  // The sum no longer fits 32 bits, so it is reduced by whole days: 4,294,967,296 leaves 541,696.
  // The timecode shown stays the same, which plain 32-bit wrapping to 0 would not achieve.
  EXPECT_EQ(BaseFrameOf(Counting(4294967295u, 24, false), 1), (4294967296u % kDay24));
  // The reduction uses the drop-frame day, which leaves 1,728,836.
  EXPECT_EQ(BaseFrameOf(Counting(4294967290u, 30, true), 10), (4294967300u % kDay30Drop));
  // With no day length there is nothing to reduce by, and the result is 0.
  EXPECT_EQ(BaseFrameOf(Counting(4294967295u, 0, false), 1), 0u);
}

TEST(Timecode, ZeroRateFailsCleanly) {
  std::string text = "untouched";
  EXPECT_FALSE(FramesToTimecode(100, 0, false, text));
  EXPECT_FALSE(FramesToTimecode(100, 0, true, text));
  // Neither failed call may have touched the text.
  EXPECT_EQ(text, "untouched");
  std::uint64_t frames = 7;
  EXPECT_FALSE(TimecodeToFrames("00:00:00:00", 0, false, frames));
  EXPECT_EQ(frames, 7u);
  EXPECT_EQ(FramesToBcd(100, 0, true), 0u);
  // Seconds and minutes count for nothing at a rate of 0, so only the frame field 02 is left.
  EXPECT_EQ(BcdToFrames(0x80010002u, 0), 2u);
}

}  // namespace
}  // namespace kestrix
