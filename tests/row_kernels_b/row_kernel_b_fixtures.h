#pragma once
// Inputs for running the table-B row kernels with their real bodies: random
// geometries the check accepts, planes in exact allocations, records from a
// real colour set-up with their geometry set, and bands of even height.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "isa/generated/row_kernels_b_0_15/row_kernel_b_entries.h"
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_limits.h"
#include "isa/kernel_selection.h"
#include "jobs/decode_geometry.h"
#include "jobs/frame_processing_constants.h"
#include "movie/frame_header.h"
#include "tests/support/test_encoder.h"

namespace kestrix::row_kernel_b_test {

// A decode geometry of planeWidth x planeHeight plane-0 samples with the
// rectangle {x, y, w, h}, its difference rectangle and plane as the coding
// mode and scale make them.
DecodeGeometry MakeGeometry(std::uint32_t mode, std::int32_t scale, std::uint32_t planeWidth,
                            std::uint32_t planeHeight, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                            std::uint32_t h);

// A random geometry the check accepts, for a scaled or a full-resolution
// member: off-centre crops, any w mod 8, sizes at the window limits.
DecodeGeometry RandomGeometry(bool scaled, std::mt19937& random);

// The record's geometry fields, as the builder stores them for g.
void SetRecordGeometry(FrameProcessingConstants& rec, const DecodeGeometry& g);

// Plane 0 and both difference planes one after the other in one exact heap
// block that ends in the decode buffer's tail, as a submission carves them:
// a read past the tail is caught under ASan.
struct PlanesB {
  std::uint32_t stride = 0, rows = 0, diffSamples = 0;
  std::unique_ptr<std::uint16_t[]> buffer;
  std::uint16_t* plane0 = nullptr;
  std::int16_t* a = nullptr;
  std::int16_t* b = nullptr;
};
// Zeroed planes of g's sizes.
PlanesB AllocatePlanesB(const DecodeGeometry& g);
PlanesB RandomPlanesB(const DecodeGeometry& g, bool fullRange, std::mt19937& random);

struct BandB {
  std::uint16_t firstRow, rowCount;
};
// A random cut of the rectangle's rows into bands of even height, shuffled.
std::vector<BandB> RandomEvenBands(std::uint32_t y, std::uint32_t h, std::mt19937& random);

void RunBandB(RowKernel kernel, std::uint8_t* out, const FrameProcessingConstants& rec, const PlanesB& planes,
              const DecodeGeometry& g, BandB band, const float* lattice, std::uint32_t n);

// Smooth picture content for a frame of coding mode 1-3 of across x down
// macroblocks: moderate DC levels that drift over the frame and a few
// low-frequency coefficients; plane-0 first coefficients from lumaBase up.
std::vector<test::PartitionedMacroblockLevels> SmoothLevels(int mode, int across, int down, std::uint32_t seed,
                                                            int lumaBase = 100);

struct Decoded {
  DecodeGeometry geometry;
  PlanesB planes;
};

// The frame decoded at `scale` with the SSE 4.1 tile decoders, without
// noise, in planes of exact size, and the geometry of the library's crop of
// `request` (in the pixels of the header's resolution reduction).
Decoded DecodeFrame(const std::vector<std::uint8_t>& bitstream, int scale, const CropRect& request);

}  // namespace kestrix::row_kernel_b_test
