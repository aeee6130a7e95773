#pragma once
// Peak signal-to-noise ratio between two pictures of equal size, in dB.
#include <cstdint>
#include <limits>

namespace kestrix::demo {

struct PlaneView {
  const void* samples;
  uint32_t width, height;
  uint32_t stride;  // in samples
};

// Mean squared error of `test` against `reference` over their common size;
// the samples are uint16_t (Unsigned) or int16_t (Signed).
enum class SampleType { Unsigned, Signed };
double MeanSquaredError(SampleType type, const PlaneView& reference, const PlaneView& test);

// Mean squared error over the first `channels` samples of each pixel of two
// interleaved pictures of `pixels` pixels with `samplesPerPixel` samples each.
double InterleavedMeanSquaredError(const std::uint8_t* reference, const std::uint8_t* test, std::uint64_t pixels,
                                   std::uint32_t samplesPerPixel, std::uint32_t channels);
double InterleavedMeanSquaredError(const float* reference, const float* test, std::uint64_t pixels,
                                   std::uint32_t samplesPerPixel, std::uint32_t channels);

// 10 log10(peak^2 / mse); infinity for identical pictures.
double PsnrFromMse(double mse, double peak);

}  // namespace kestrix::demo
