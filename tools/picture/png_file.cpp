/*
 * Writes RGB and RGBA pictures as PNG files through libpng. Each public function first checks that
 * the samples fill the picture, and the work ends in WriteRows, which holds the file and the
 * libpng structures. Float samples are scaled to 16 bits and passed on to WritePng16, which puts
 * them in the big-endian order that PNG demands. Failures found on the way are thrown as
 * std::runtime_error.
 */
#include "png_file.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestrix::demo {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Rows of `bytesPerRow` bytes, already in the file's sample order (16-bit
// samples big-endian).
void WriteRows(const std::string& path, const PngPicture& picture, int bitDepth, const uint8_t* rows,
               size_t bytesPerRow) {
  if (picture.channels != 3 && picture.channels != 4) throw std::runtime_error("PNG: 3 or 4 channels only");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // info is also null when png could not be made, so one test covers both failures.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("PNG: out of memory");
  }
  // With no error handler given, libpng reports an error by jumping back to this point. The jump
  // runs no destructors, so create no object that needs one between here and png_write_end. png
  // and info are set before setjmp and not changed until they are destroyed, so they are still
  // valid here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG: cannot write " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, picture.width, picture.height, bitDepth,
               picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One pass over the rows is enough because the picture is not interlaced.
  for (uint32_t y = 0; y < picture.height; ++y) png_write_row(png, rows + y * bytesPerRow);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // FileCloser drops the result of fclose, so a write error still held back in the buffer has to
  // be found here.
  if (std::fflush(file.get()) != 0) throw std::runtime_error("PNG: cannot write " + path);
}

// Widened before the multiplication, as a large picture's sample count can exceed 32 bits.
size_t SamplesOf(const PngPicture& picture) { return size_t{picture.width} * picture.height * picture.channels; }

// Surplus samples are accepted and left out of the file; too few are refused, since WriteRows
// reads without a check of its own.
void CheckSize(const PngPicture& picture, size_t count) {
  if (picture.width == 0 || picture.height == 0 || count < SamplesOf(picture)) {
    throw std::runtime_error("PNG: the samples do not fill the picture");
  }
}

std::vector<uint8_t> BigEndian(std::span<const uint16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // High byte first: 0x1234 is stored as 0x12, 0x34.
    bytes[2 * i] = static_cast<uint8_t>(samples[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(samples[i]);
  }
  return bytes;
}

}  // namespace

void WritePng8(const std::string& path, const PngPicture& picture, std::span<const uint8_t> samples) {
  CheckSize(picture, samples.size());
  WriteRows(path, picture, 8, samples.data(), size_t{picture.width} * picture.channels);
}

void WritePng16(const std::string& path, const PngPicture& picture, std::span<const uint16_t> samples) {
  CheckSize(picture, samples.size());
  // first() requires at least that many samples, which CheckSize has just ensured.
  const std::vector<uint8_t> bytes = BigEndian(samples.first(SamplesOf(picture)));
  WriteRows(path, picture, 16, bytes.data(), size_t{picture.width} * picture.channels * 2);
}

void WritePng16FromFloat(const std::string& path, const PngPicture& picture, std::span<const float> samples) {
  CheckSize(picture, samples.size());
  std::vector<uint16_t> wide(SamplesOf(picture));
  for (size_t i = 0; i < wide.size(); ++i) {
    // std::clamp lets NaN through and lround has no defined result for it, so NaN is written as 0.
    const float v = std::isnan(samples[i]) ? 0.0f : std::clamp(samples[i], 0.0f, 1.0f);
    wide[i] = static_cast<uint16_t>(std::lround(v * 65535.0f));
  }
  WritePng16(path, picture, wide);
}

}  // namespace kestrix::demo
