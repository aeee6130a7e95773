#pragma once
// Clip timecode and the conversions between frame counts, packed BCD
// timecodes and "hh:mm:ss:ff" text.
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

// Packed BCD: bit 31 drop-frame flag; 29-28 hours tens; 27-24 hours units;
// 23-20 minutes tens; 19-16 minutes units; 15-12 seconds tens; 11-8 seconds
// units; 7-4 frames tens; 3-0 frames units.
inline constexpr std::uint32_t kBcdDropFrameBit = 0x80000000u;

// A rate of 0 yields 0 (00:00:00:00).
std::uint32_t FramesToBcd(std::uint32_t frameCount, std::uint32_t framesPerSecond,
                          bool dropFrame) noexcept;
std::uint32_t BcdToFrames(std::uint32_t bcd, std::uint32_t framesPerSecond) noexcept;

// False (and `text` untouched) for a rate of 0 or when the text cannot be built.
bool FramesToTimecode(std::uint32_t frameCount, std::uint32_t framesPerSecond, bool dropFrame,
                      std::string& text) noexcept;
// False, with `frameCount` untouched, for text that is not a valid timecode at this rate.
bool TimecodeToFrames(std::string_view text, std::uint32_t framesPerSecond, bool dropFrame,
                      std::uint64_t& frameCount) noexcept;

}  // namespace kestrix
