#pragma once
// PNG files of RGB or RGBA pictures, 8 or 16 bits per sample.
#include <cstdint>
#include <span>
#include <string>

namespace kestrix::demo {

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 4;  // 3 (RGB) or 4 (RGBA), interleaved, rows top first
};

// Throws std::runtime_error when the file cannot be written or the samples
// do not fill the picture.
void WritePng8(const std::string& path, const PngPicture& picture, std::span<const uint8_t> samples);
void WritePng16(const std::string& path, const PngPicture& picture, std::span<const uint16_t> samples);

// Floating-point samples, 0..1 mapped to 0..65535 (clamped).
void WritePng16FromFloat(const std::string& path, const PngPicture& picture, std::span<const float> samples);

}  // namespace kestrix::demo
