#pragma once
// The record through which a table-B row kernel hands a row body everything
// but the body's six arguments. The kernel builds it once per call, before
// its row loop, and passes the same record to every body call of that call.
//
// Every field is one pointer wide and designates a value that the kernel
// keeps unchanged for the whole call: one of its own parameters, a local, a
// run of splats (four equal f32 lanes, 16-byte aligned, element 0 first) or
// the parameter record itself. The field order is a fixed contract between
// the kernels and the 576 bodies; bodies only read through it.
#include <cstddef>
#include <cstdint>

namespace kestrix {

struct FrameProcessingConstants;
struct HighlightRecoveryParams;

struct OutputStageBContext {
  const std::uint16_t* const* plane0;  // the kernel's plane-0 parameter
  const std::int16_t* const* planeA;   // the kernel's difference-plane-A parameter
  const std::int16_t* const* planeB;   // the kernel's difference-plane-B parameter
  const std::uint32_t* plane0Stride;   // plane-0 samples per row
  // Samples per row of both difference planes: half the plane-0 stride.
  // The difference planes span the whole decoded frame, so a crop's own
  // width plus twice its origin is the row pitch only for a centred crop.
  const std::uint32_t* diffStride;
  const float* inputCurve;             // 7 splats: curve coefficients p0..p6
  const float* blackLevel;             // 1 splat
  const float* levelFloor;             // 1 splat: lower limit of the guide weights
  const float* chromaBlend;            // 7 splats: black level, then the six chroma-blend values
  const float* satComp;                // 6 splats: saturation-compression values
  const float* whiteBalance;           // 6 splats: gains R, G, B, then offsets R, G, B
  const HighlightRecoveryParams* highlightRecovery;
  const float* outputBlackLevel;       // 1 splat: the pivot of saturation compression
  const float* matrix;                 // 6 splats: primary matrix m0..m5
  const float* satCompMatrix;          // 6 splats: secondary matrix
  const FrameProcessingConstants* constants;  // the record itself
  const float* quadParamsA;            // 20 splats: quad ratio transform of plane A
  const float* quadParamsB;            // 20 splats: quad ratio transform of plane B
  const float* outputScale;            // 1 splat
  const float* const* outputTableF32;  // the record's output table, read as f32
  const float* saturationK;            // 1 splat: curve factor of the bit-1 step
  const float* const* lut3d;           // the kernel's 3D LUT parameter (null without one)
  const std::uint32_t* lut3dSize;      // points per lattice axis
  const float* lut3dMaxIndex;          // 1 splat: lattice size as f32, minus 1
  const std::uint32_t* planeStride;    // output width x height: elements between planar planes
  const std::uint8_t* const* outputTableU8;    // the same table, read as u8
  const std::uint16_t* const* outputTableU16;  // the same table, read as u16
};

static_assert(sizeof(OutputStageBContext) == 27 * sizeof(void*));
static_assert(offsetof(OutputStageBContext, constants) == 15 * sizeof(void*));
static_assert(offsetof(OutputStageBContext, outputTableU16) == 26 * sizeof(void*));

}  // namespace kestrix
