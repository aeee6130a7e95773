#include "movie/timecode.h"

#include <algorithm>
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

std::uint32_t FramesToBcd(std::uint32_t n, std::uint32_t rate, bool dropFrame) noexcept {
  if (rate == 0) return 0;
  std::uint32_t flag = 0;
  if (dropFrame && rate == 30) {
    const std::uint32_t d = n / 17982, m = n % 17982;
    n += 18 * d + 2 * ((std::max<std::uint32_t>(m, 2) - 2) / 1798);
    flag = kBcdDropFrameBit;
  } else if (dropFrame && rate == 60) {
    const std::uint32_t d = n / 35964, m = n % 35964;
    n += 36 * d + 4 * ((std::max<std::uint32_t>(m, 4) - 4) / 3596);
    flag = kBcdDropFrameBit;
  }
  const std::uint32_t s = n / rate, f = n % rate;
  std::uint32_t hours = (s / 3600) % 256;
  if (hours >= 24) hours -= 24;
  return PackBcd({hours, (s / 60) % 60, s % 60, f}, flag);
}

std::uint32_t BcdToFrames(std::uint32_t bcd, std::uint32_t rate) noexcept {
  TimecodeFields tc = UnpackBcd(bcd);
  if (tc.hours >= 24) tc.hours -= 24;
  std::uint32_t total = ((tc.hours * 60 + tc.minutes) * 60 + tc.seconds) * rate + tc.frames;
  if ((bcd & kBcdDropFrameBit) && (rate == 30 || rate == 60)) {
    const std::uint32_t wholeMinutes = total / (rate * 60);
    total -= (rate / 15) * (wholeMinutes - wholeMinutes / 10);
  }
  return total;
}

bool FramesToTimecode(std::uint32_t n, std::uint32_t rate, bool dropFrame,
                      std::string& text) noexcept {
  if (rate == 0) return false;
  const std::uint32_t bcd = FramesToBcd(n, rate, dropFrame) & ~kBcdDropFrameBit;
  char chars[11];
  for (int field = 0; field < 4; ++field) {
    const int shift = 24 - 8 * field;
    chars[field * 3] = static_cast<char>('0' + ((bcd >> (shift + 4)) & 0xF));
    chars[field * 3 + 1] = static_cast<char>('0' + ((bcd >> shift) & 0xF));
  }
  chars[2] = ':';
  chars[5] = ':';
  chars[8] = dropFrame ? ';' : ':';
  try {
    text.assign(chars, sizeof chars);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool TimecodeToFrames(std::string_view text, std::uint32_t rate, bool dropFrame,
                      std::uint64_t& frameCount) noexcept {
  if (text.size() != 11) return false;
  if (!IsSeparator(text[2]) || !IsSeparator(text[5]) || !IsSeparator(text[8])) return false;
  for (std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10}) {
    if (!IsDigit(text[at])) return false;
  }
  const std::uint32_t hh = TwoDigits(text, 0), mm = TwoDigits(text, 3), ss = TwoDigits(text, 6),
                      ff = TwoDigits(text, 9);
  const std::uint32_t lowestFrame = (dropFrame && ss == 0 && mm % 10 != 0) ? 2 : 0;
  if (ff < lowestFrame || ff >= rate || ss >= 60 || mm >= 60 || hh >= 24) return false;
  frameCount = BcdToFrames(PackBcd({hh, mm, ss, ff}, dropFrame ? kBcdDropFrameBit : 0), rate);
  return true;
}

}  // namespace kestrix
