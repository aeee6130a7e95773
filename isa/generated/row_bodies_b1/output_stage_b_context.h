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

#include "isa/output/output_params.h"
#include "isa/output/pixel_stage_b.h"
#include "isa/output/quad_ratio_transform.h"

namespace kestrix {

struct FrameProcessingConstants;

struct OutputStageBContext {
  const std::uint16_t* const* plane0;  // the kernel's plane-0 parameter
  const std::int16_t* const* planeA;   // the kernel's difference-plane-A parameter
  const std::int16_t* const* planeB;   // the kernel's difference-plane-B parameter
  const std::uint32_t* plane0Stride;   // plane-0 samples per row
  // Samples per row of both difference planes: half the plane-0 stride.
  // The difference planes span the whole decoded frame, so a crop's own
  // width plus twice its origin is the row pitch only for a centred crop.
  const std::uint32_t* diffStride;
  const CurveParams* inputCurve;
  const Float4* blackLevel;
  const Float4* levelFloor;  // lower limit of the guide weights
  const ChromaBlendParams* chromaBlend;  // its black level is blackLevel's value
  const SatCompParams* satComp;
  const WhiteBalanceParams* whiteBalance;
  const HighlightRecoveryParams* highlightRecovery;
  const Float4* outputBlackLevel;  // the pivot of saturation compression
  const MatrixParams* matrix;
  const MatrixParams* satCompMatrix;
  const FrameProcessingConstants* constants;  // the record itself
  const QuadRatioParams* quadParamsA;
  const QuadRatioParams* quadParamsB;
  const Float4* outputScale;
  const float* const* outputTableF32;  // the record's output table, read as f32
  const Float4* saturationK;           // curve factor of the bit-1 step
  const float* const* lut3d;           // the kernel's 3D LUT parameter (null without one)
  const std::uint32_t* lut3dSize;      // points per lattice axis
  const Float4* lut3dMaxIndex;         // lattice size as f32, minus 1
  const std::uint32_t* planeStride;    // output width x height: elements between planar planes
  const std::uint8_t* const* outputTableU8;    // the same table, read as u8
  const std::uint16_t* const* outputTableU16;  // the same table, read as u16
};

static_assert(sizeof(OutputStageBContext) == 27 * sizeof(void*));
static_assert(offsetof(OutputStageBContext, constants) == 15 * sizeof(void*));
static_assert(offsetof(OutputStageBContext, outputTableU16) == 26 * sizeof(void*));

}  // namespace kestrix
