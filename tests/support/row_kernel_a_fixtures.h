#pragma once
// Inputs for running the table-A row kernels with their real bodies: records
// from real colour set-ups, perturbed at random; decoded-plane sets with the
// margins the kernels read; output images; a runner for one band.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "colour/colour_setup.h"
#include "isa/generated/row_kernels_a_0_15/row_kernel_a_entries.h"
#include "isa/kernel_selection.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix::row_kernel_a_test {

// The colour set-up of a typical built-in camera (heap: it is large).
std::unique_ptr<ColourSetup> TypicalColourSetup();

// The record the builder derives for `setup` and `column`, with the switches
// forced as given (curve: a saturation of 0.7 where the set-up has 1; no
// curve: none), chroma blending off and a zero crop.
std::unique_ptr<FrameProcessingConstants> RecordFor(const ColourSetup& setup, int column, std::uint32_t lut3dSize,
                                                    bool highlightRecovery, bool satComp, bool curve);
// The record of the flags of `d`.
std::unique_ptr<FrameProcessingConstants> RecordFor(const ColourSetup& setup, const RowKernelADescriptor& d,
                                                    std::uint32_t lut3dSize);

// The same record with its parameters moved by random factors and a random
// chroma pattern and guide floor (at least 1).
void Perturb(FrameProcessingConstants& rec, std::mt19937& random);

// N x N x N entries of three floats: a smooth colour cube, bent a little.
std::vector<float> Lattice(std::uint32_t n, std::mt19937& random);
// The same cube with about one float in three replaced by NaN, an infinity
// or +-1e30, as a host's or a sidecar's LUT may hold them.
std::vector<float> NonFiniteLattice(std::uint32_t n, std::mt19937& random);

// Decoded planes: plane 0 and, with the same stride, the difference planes
// (half the rows and half the stride at full resolution). Each plane is its
// own exact-size heap block, so a read past one is caught under ASan.
struct Planes {
  std::uint32_t stride = 0, rows = 0;
  bool scaled = false;
  std::unique_ptr<std::uint16_t[]> plane0;
  std::unique_ptr<std::int16_t[]> a, b;
  std::size_t plane0Samples() const { return std::size_t{stride} * rows; }
  std::size_t diffSamples() const { return scaled ? plane0Samples() : std::size_t{stride / 2} * (rows / 2); }
};
enum class SampleRange { kTypical, kFull };
Planes RandomPlanes(std::uint32_t stride, std::uint32_t rows, bool scaled, SampleRange range, std::mt19937& random);

// Output image bytes of a w x h rectangle in the column's format.
std::size_t ImageBytes(int column, std::uint32_t w, std::uint32_t h);

struct Band {
  std::uint16_t firstRow, rowCount;
};
// Random cut of the rectangle's rows into bands, in random order.
std::vector<Band> RandomBands(std::uint32_t y, std::uint32_t h, std::mt19937& random);

void RunBand(RowKernel kernel, std::uint8_t* out, const FrameProcessingConstants& rec, const Planes& planes,
             const std::uint32_t rect[4], Band band, const float* lattice, std::uint32_t n);

// Bytes equal, or for the float formats equal floats with any NaN matching
// any NaN. The first differing byte, or -1.
std::int64_t FirstDifference(int column, const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes);

inline bool HasSse41() { return __builtin_cpu_supports("sse4.1"); }

// Sanitizer builds run shorter sweeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace kestrix::row_kernel_a_test
