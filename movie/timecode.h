#pragma once
// Clip timecode and the conversions between frame counts, packed BCD
// timecodes and "hh:mm:ss:ff" text. The frame number of the second takes two
// digits, and more only where it needs them: from frame 100 of a second, at a
// rate above 100 ("00:00:01:119" at 120). The packed form holds two digits.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix {

struct TimecodeInfo {
  // A timecode track gave the base frame and its rate agrees with the video's.
  bool hasTimecode = false;
  // Frame count of the clip's first frame.
  std::uint32_t baseFrame = 0;
  // Nominal integer rate used for timecode arithmetic (24, 25, 30, 60 ...).
  std::uint32_t framesPerSecond = 0;
  // Drop-frame counting: only 30 and 60 change the arithmetic; any rate uses ";".
  bool dropFrame = false;
};

// What a clip without a timecode track counts with: from 0, at its frames a
// second rounded to the nearest (0 below half a frame a second), drop-frame
// counting for a time scale above 1000.
TimecodeInfo TimecodeWithoutTrack(std::uint64_t timeScale, std::uint64_t frameDuration) noexcept;

// Whether two timecodes give every frame the same text.
bool CountsTheSame(const TimecodeInfo& a, const TimecodeInfo& b) noexcept;

// Timecodes count modulo a day: the count after a day's last frame is
// midnight again. The frames of one day at this counting (0 for a rate of 0).
std::uint64_t FramesInADay(std::uint32_t framesPerSecond, bool dropFrame) noexcept;

// Packed BCD: bit 31 drop-frame flag; 29-28 hours tens; 27-24 hours units;
// 23-20 minutes tens; 19-16 minutes units; 15-12 seconds tens; 11-8 seconds
// units; 7-4 frames tens; 3-0 frames units.
inline constexpr std::uint32_t kBcdDropFrameBit = 0x80000000u;

// The count is taken modulo a day. A rate of 0 yields 0 (00:00:00:00).
std::uint32_t FramesToBcd(std::uint32_t frameCount, std::uint32_t framesPerSecond,
                          bool dropFrame) noexcept;
std::uint32_t BcdToFrames(std::uint32_t bcd, std::uint32_t framesPerSecond) noexcept;

// False (and `text` untouched) for a rate of 0 or when the text cannot be built.
bool FramesToTimecode(std::uint32_t frameCount, std::uint32_t framesPerSecond, bool dropFrame,
                      std::string& text) noexcept;
// False, with `frameCount` untouched, for text that is not a valid timecode at
// this rate (a frame number of more than two digits only as written: without
// a leading zero); with drop frame also for a frame number that drop-frame
// counting skips, which it does only at 30 and 60.
bool TimecodeToFrames(std::string_view text, std::uint32_t framesPerSecond, bool dropFrame,
                      std::uint64_t& frameCount) noexcept;

// The timecode of frame `index` of a clip counting with `timecode`: its base
// frame plus the index, modulo a day. False as FramesToTimecode is.
bool TimecodeOfFrame(const TimecodeInfo& timecode, std::uint64_t index, std::string& text) noexcept;

// The base frame of a clip whose frame 0 is frame `index` of a clip counting
// with `timecode`, so that each frame keeps its timecode: the base frame plus
// the index while that fits 32 bits, taken modulo a day beyond.
std::uint32_t BaseFrameOf(const TimecodeInfo& timecode, std::uint64_t index) noexcept;

// Which frame of a clip of `frameCount` frames a timecode text names, the
// inverse of TimecodeOfFrame: a time of day at or after the base's names
// the frame that many frames after frame 0 (also past the clip's end); one
// before it names a frame after midnight, which only a clip that runs past
// midnight has. False, `index` untouched, when the text is no timecode at
// the clip's rate or names no frame of the clip.
bool FrameOfTimecode(const TimecodeInfo& timecode, std::uint64_t frameCount, std::string_view text,
                     std::uint64_t& index) noexcept;

// Whether FrameOfTimecode takes frame `index`'s timecode back to `index`. Not
// for a rate of 0, from a day's frames on (the text is another frame's too),
// for a frame past the clip's end that midnight has passed.
bool TimecodeNamesFrame(const TimecodeInfo& timecode, std::uint64_t frameCount, std::uint64_t index) noexcept;

}  // namespace kestrix
