#pragma once
// The values a table-B row kernel hands its bodies: the kernel's arguments
// and the record's fields as the bodies read them (splats of four equal
// lanes, 16-byte aligned), with the OutputStageBContext that points at them.
// A kernel fills one frame on its own stack per call, before its row loop.
#include <cstdint>

#include "isa/generated/row_bodies_b1/output_stage_b_context.h"
#include "isa/output/output_params.h"
#include "isa/output/pixel_stage_b.h"
#include "isa/output/quad_ratio_transform.h"

namespace kestrix {

struct FrameProcessingConstants;

struct OutputStageBFrame {
  CurveParams inputCurve;
  Float4 blackLevel;
  Float4 levelFloor;
  ChromaBlendParams chromaBlend;
  SatCompParams satComp;
  WhiteBalanceParams whiteBalance;
  HighlightRecoveryParams highlightRecovery;
  Float4 outputBlackLevel;
  MatrixParams matrix;
  MatrixParams satCompMatrix;
  QuadRatioParams quadParamsA;
  QuadRatioParams quadParamsB;
  Float4 outputScale;
  Float4 saturationK;
  Float4 lut3dMaxIndex;
  const std::uint16_t* plane0;
  const std::int16_t* planeA;
  const std::int16_t* planeB;
  const float* lut3d;
  // The output table, under the three element types the bodies read it as.
  const float* outputTableF32;
  const std::uint8_t* outputTableU8;
  const std::uint16_t* outputTableU16;
  std::uint32_t plane0Stride;
  std::uint32_t diffStride;
  std::uint32_t lut3dSize;
  std::uint32_t planeStride;
  alignas(16) OutputStageBContext context;
};

// Fills *frame for a call on the w x h output rectangle. The difference
// planes span the whole decoded frame: their pitch is half the plane-0
// stride, whatever the crop.
void FillOutputStageBFrame(OutputStageBFrame* frame, const FrameProcessingConstants* rec,
                           const std::uint16_t* plane0, const std::int16_t* planeA, const std::int16_t* planeB,
                           std::uint16_t stride, const float* lut3d, std::uint32_t lut3dSize, std::uint32_t w,
                           std::uint32_t h);

}  // namespace kestrix
