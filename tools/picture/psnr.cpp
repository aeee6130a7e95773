/*
 * Averages the squared differences between two pictures and turns that mean into decibels. The
 * plane version picks the sample type at run time and honours each plane's stride, while the
 * interleaved versions look at the leading channels of each pixel. Both give NaN when there is
 * nothing to compare, and PsnrFromMse hands it on, so calls can be chained without a test in
 * between.
 */
#include "psnr.h"

#include <algorithm>
#include <cmath>

namespace kestrix::demo {
namespace {

// T must be the real type behind the untyped sample pointers. Planes of different size are
// compared over their shared top left part: 1920x1080 against 1920x1072 uses 1072 rows.
template <typename T>
double Mse(const PlaneView& reference, const PlaneView& test) {
  const uint32_t width = std::min(reference.width, test.width), height = std::min(reference.height, test.height);
  if (width == 0 || height == 0) return std::numeric_limits<double>::quiet_NaN();
  const T* r = static_cast<const T*>(reference.samples);
  const T* t = static_cast<const T*>(test.samples);
  double sum = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double d = double(r[size_t{y} * reference.stride + x]) - double(t[size_t{y} * test.stride + x]);
      sum += d * d;
    }
  }
  return sum / (double(width) * height);
}

template <typename T>
double InterleavedMse(const T* reference, const T* test, std::uint64_t pixels, std::uint32_t samplesPerPixel,
                      std::uint32_t channels) {
  // Keeps the inner loop within one pixel. With 4 samples per pixel and 3 channels, alpha is
  // skipped and the sum is divided by three times the pixel count.
  channels = std::min(channels, samplesPerPixel);
  if (pixels == 0 || channels == 0) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (std::uint64_t i = 0; i < pixels; ++i) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      const double d = double(reference[i * samplesPerPixel + c]) - double(test[i * samplesPerPixel + c]);
      sum += d * d;
    }
  }
  return sum / (double(pixels) * channels);
}

}  // namespace

double InterleavedMeanSquaredError(const std::uint8_t* reference, const std::uint8_t* test, std::uint64_t pixels,
                                   std::uint32_t samplesPerPixel, std::uint32_t channels) {
  return InterleavedMse(reference, test, pixels, samplesPerPixel, channels);
}

double InterleavedMeanSquaredError(const float* reference, const float* test, std::uint64_t pixels,
                                   std::uint32_t samplesPerPixel, std::uint32_t channels) {
  return InterleavedMse(reference, test, pixels, samplesPerPixel, channels);
}

double MeanSquaredError(SampleType type, const PlaneView& reference, const PlaneView& test) {
  return type == SampleType::Unsigned ? Mse<uint16_t>(reference, test) : Mse<int16_t>(reference, test);
}

double PsnrFromMse(double mse, double peak) {
  // NaN compares false with 0 and needs its own test; the next one avoids dividing by zero for
  // identical pictures.
  if (std::isnan(mse)) return mse;
  if (mse <= 0) return std::numeric_limits<double>::infinity();
  // A peak of 255 and an error of 65.025 give a ratio of 1000, which is 30 dB.
  return 10.0 * std::log10(peak * peak / mse);
}

}  // namespace kestrix::demo
