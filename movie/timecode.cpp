#include "movie/timecode.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace kestrix {
namespace {

// Each field is packed as a tens digit and a units digit; the tens digit is
// masked to its bits so that an out-of-range count never reaches bit 31.
constexpr std::uint32_t PackDigits(std::uint32_t value, std::uint32_t tensMask) {
  return (((value / 10) & tensMask) << 4) | (value % 10);
}

struct TimecodeFields {
  std::uint32_t hours, minutes, seconds, frames;
};

constexpr std::uint32_t PackBcd(const TimecodeFields& tc, std::uint32_t flag) {
  return flag | (PackDigits(tc.hours, 0x3) << 24) | (PackDigits(tc.minutes, 0xF) << 16) |
         (PackDigits(tc.seconds, 0xF) << 8) | PackDigits(tc.frames, 0xF);
}

constexpr TimecodeFields UnpackBcd(std::uint32_t bcd) {
  auto field = [bcd](int shift, std::uint32_t tensMask) {
    return ((bcd >> (shift + 4)) & tensMask) * 10 + ((bcd >> shift) & 0xF);
  };
  return {field(24, 0x3), field(16, 0x7), field(8, 0x7), field(0, 0x7)};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == ':' || c == ';' || c == '.'; }
std::uint32_t TwoDigits(std::string_view text, std::size_t at) {
  return static_cast<std::uint32_t>(text[at] - '0') * 10 + static_cast<std::uint32_t>(text[at + 1] - '0');
}

// A frame number below 2^32 has at most ten digits.
constexpr std::size_t kLongestFrameField = 10;
constexpr std::size_t kLongestText = 9 + kLongestFrameField;

// Drop-frame counting skips the first frame numbers of every minute but every
// tenth: ten minutes of it hold this many frames, a day 144 times as many.
constexpr std::uint64_t kTenMinutesADay = 24 * 6;
constexpr std::uint32_t kTenMinutes30 = 17982;
constexpr std::uint32_t kTenMinutes60 = 35964;

// The frame numbers drop-frame counting skips at the start of such a minute.
constexpr std::uint32_t DroppedAMinute(std::uint32_t rate) { return rate == 30 ? 2 : rate == 60 ? 4 : 0; }

// The time of day of a count, taken modulo a day first (a rate above 0); with
// drop-frame counting at 30 or 60, past the frame numbers it skips.
TimecodeFields FieldsOfCount(std::uint64_t n, std::uint32_t rate, bool dropFrame) {
  n %= FramesInADay(rate, dropFrame);
  if (dropFrame && (rate == 30 || rate == 60)) {
    const std::uint64_t tenMinutes = rate == 30 ? kTenMinutes30 : kTenMinutes60;
    const std::uint64_t dropped = DroppedAMinute(rate);
    const std::uint64_t d = n / tenMinutes, m = n % tenMinutes;
    n += 9 * dropped * d + dropped * ((std::max(m, dropped) - dropped) / (rate * 60 - dropped));
  }
  const std::uint64_t s = n / rate;
  return {static_cast<std::uint32_t>(s / 3600), static_cast<std::uint32_t>((s / 60) % 60),
          static_cast<std::uint32_t>(s % 60), static_cast<std::uint32_t>(n % rate)};
}

// The packed BCD of a count, taken modulo a day first (a rate above 0).
std::uint32_t BcdOfCount(std::uint64_t n, std::uint32_t rate, bool dropFrame) {
  const bool dropping = dropFrame && (rate == 30 || rate == 60);
  return PackBcd(FieldsOfCount(n, rate, dropFrame), dropping ? kBcdDropFrameBit : 0);
}

// The count of a time of day; with drop-frame counting at 30 or 60, without
// the frame numbers it skips.
std::uint64_t CountOfFields(const TimecodeFields& tc, std::uint32_t rate, bool dropFrame) {
  std::uint64_t total = ((std::uint64_t{tc.hours} * 60 + tc.minutes) * 60 + tc.seconds) * rate + tc.frames;
  if (dropFrame && (rate == 30 || rate == 60)) {
    const std::uint64_t wholeMinutes = total / (std::uint64_t{rate} * 60);
    total -= DroppedAMinute(rate) * (wholeMinutes - wholeMinutes / 10);
  }
  return total;
}

// "hh:mm:ss:ff" with ";" for drop frame. The frame number takes two digits,
// and more only when it needs them (from 100, at a rate above 100).
bool TextOfFields(const TimecodeFields& tc, bool dropFrame, std::string& text) noexcept {
  char chars[kLongestText];
  auto two = [&chars](std::size_t at, std::uint32_t value) {
    chars[at] = static_cast<char>('0' + value / 10);
    chars[at + 1] = static_cast<char>('0' + value % 10);
  };
  two(0, tc.hours);
  two(3, tc.minutes);
  two(6, tc.seconds);
  chars[2] = ':';
  chars[5] = ':';
  chars[8] = dropFrame ? ';' : ':';
  char digits[kLongestFrameField];
  std::size_t count = 0;
  for (std::uint32_t f = tc.frames; count < 2 || f != 0; f /= 10) digits[count++] = static_cast<char>('0' + f % 10);
  for (std::size_t k = 0; k < count; ++k) chars[9 + k] = digits[count - 1 - k];
  try {
    text.assign(chars, 9 + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The frame number, below the rate, of a text of "hh:mm:ss:" and two digits
// or, for a number of 100 or more at a rate above 100, as many digits as it
// needs and no leading zero: the one text each frame is written with.
bool FrameField(std::string_view text, std::uint32_t rate, std::uint32_t& frames) noexcept {
  if (text.size() < 11 || text.size() > kLongestText) return false;
  const std::string_view field = text.substr(9);
  if (field.size() > 2 && (rate <= 100 || field[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : field) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value >= rate) return false;
  frames = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

TimecodeInfo TimecodeWithoutTrack(std::uint64_t timeScale, std::uint64_t frameDuration) noexcept {
  TimecodeInfo timecode;
  if (frameDuration != 0) {
    const std::uint64_t fps = (timeScale + frameDuration / 2) / frameDuration;
    timecode.framesPerSecond = fps > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(fps);
  }
  timecode.dropFrame = timeScale > 1000;
  return timecode;
}

bool CountsTheSame(const TimecodeInfo& a, const TimecodeInfo& b) noexcept {
  return a.baseFrame == b.baseFrame && a.framesPerSecond == b.framesPerSecond && a.dropFrame == b.dropFrame;
}

std::uint64_t FramesInADay(std::uint32_t rate, bool dropFrame) noexcept {
  if (rate == 0) return 0;
  if (dropFrame && rate == 30) return kTenMinutesADay * kTenMinutes30;
  if (dropFrame && rate == 60) return kTenMinutesADay * kTenMinutes60;
  return std::uint64_t{rate} * 86400;
}

std::uint32_t FramesToBcd(std::uint32_t n, std::uint32_t rate, bool dropFrame) noexcept {
  if (rate == 0) return 0;
  return BcdOfCount(n, rate, dropFrame);
}

std::uint32_t BcdToFrames(std::uint32_t bcd, std::uint32_t rate) noexcept {
  TimecodeFields tc = UnpackBcd(bcd);
  if (tc.hours >= 24) tc.hours -= 24;
  return static_cast<std::uint32_t>(CountOfFields(tc, rate, (bcd & kBcdDropFrameBit) != 0));
}

bool FramesToTimecode(std::uint32_t n, std::uint32_t rate, bool dropFrame, std::string& text) noexcept {
  if (rate == 0) return false;
  return TextOfFields(FieldsOfCount(n, rate, dropFrame), dropFrame, text);
}

bool TimecodeToFrames(std::string_view text, std::uint32_t rate, bool dropFrame,
                      std::uint64_t& frameCount) noexcept {
  std::uint32_t frames = 0;
  if (!FrameField(text, rate, frames)) return false;
  if (!IsSeparator(text[2]) || !IsSeparator(text[5]) || !IsSeparator(text[8])) return false;
  for (std::size_t at : {0, 1, 3, 4, 6, 7}) {
    if (!IsDigit(text[at])) return false;
  }
  const TimecodeFields tc{TwoDigits(text, 0), TwoDigits(text, 3), TwoDigits(text, 6), frames};
  const std::uint32_t lowestFrame = (dropFrame && tc.seconds == 0 && tc.minutes % 10 != 0) ? DroppedAMinute(rate) : 0;
  if (tc.frames < lowestFrame || tc.frames >= rate || tc.seconds >= 60 || tc.minutes >= 60 || tc.hours >= 24) {
    return false;
  }
  frameCount = CountOfFields(tc, rate, dropFrame);
  return true;
}

bool TimecodeOfFrame(const TimecodeInfo& timecode, std::uint64_t index, std::string& text) noexcept {
  const std::uint64_t day = FramesInADay(timecode.framesPerSecond, timecode.dropFrame);
  if (day == 0) return false;
  const std::uint64_t count = (timecode.baseFrame % day + index % day) % day;
  return TextOfFields(FieldsOfCount(count, timecode.framesPerSecond, timecode.dropFrame), timecode.dropFrame, text);
}

std::uint32_t BaseFrameOf(const TimecodeInfo& timecode, std::uint64_t index) noexcept {
  const std::uint64_t day = FramesInADay(timecode.framesPerSecond, timecode.dropFrame);
  if (index <= UINT32_MAX - std::uint64_t{timecode.baseFrame} || day == 0) {
    return static_cast<std::uint32_t>(timecode.baseFrame + index);
  }
  // Below 32 bits for every rate a timecode track holds.
  return static_cast<std::uint32_t>((timecode.baseFrame % day + index % day) % day);
}

bool FrameOfTimecode(const TimecodeInfo& timecode, std::uint64_t frameCount, std::string_view text,
                     std::uint64_t& index) noexcept {
  std::uint64_t count = 0;
  if (!TimecodeToFrames(text, timecode.framesPerSecond, timecode.dropFrame, count)) return false;
  // A text that parses is below a day's count, and the rate is not 0.
  const std::uint64_t day = FramesInADay(timecode.framesPerSecond, timecode.dropFrame);
  const std::uint64_t base = timecode.baseFrame % day;
  if (count >= base) {
    index = count - base;
    return true;
  }
  const std::uint64_t afterMidnight = count + (day - base);
  if (afterMidnight >= frameCount) return false;
  index = afterMidnight;
  return true;
}

bool TimecodeNamesFrame(const TimecodeInfo& timecode, std::uint64_t frameCount, std::uint64_t index) noexcept {
  // Taken literally, so that nothing the text cannot show (a second day)
  // escapes the rule.
  std::string text;
  std::uint64_t named = 0;
  return TimecodeOfFrame(timecode, index, text) && FrameOfTimecode(timecode, frameCount, text, named) &&
         named == index;
}

}  // namespace kestrix
