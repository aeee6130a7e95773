#pragma once
// The values a table-A row kernel hands its bodies, splatted from the
// frame's record, with the context that points at them. A kernel (or a
// test) fills one per call on its stack; the context points into the object
// itself, which therefore cannot be copied or moved.
#include <cstdint>

#include "isa/output/output_params.h"
#include "isa/output/output_stage_a.h"

namespace kestrix {

struct FrameProcessingConstants;

struct OutputStageAFrame {
  CurveParams inputCurve;
  HighlightRecoveryParams highlightParams;
  WhiteBalanceParams whiteBalance;
  MatrixParams colourMatrix;
  MatrixParams satCompMatrix;
  SatCompParams satCompParams;
  Float4 blackLevelOut;
  Float4 outputScale;
  Float4 lut3dMaxIndex;
  const float* outputTableF32;
  const std::uint8_t* outputTableU8;
  const std::uint16_t* outputTableU16;
  const float* lattice;
  std::uint32_t lut3dSize;
  std::uint32_t planeSize;
  OutputStageAContext context;

  // lattice: N * N * N entries of three floats, or null with N = 0;
  // planeSize: width * height of the output rectangle.
  OutputStageAFrame(const FrameProcessingConstants& record, const float* lattice, std::uint32_t lut3dSize,
                    std::uint32_t planeSize);
  OutputStageAFrame(const OutputStageAFrame&) = delete;
  OutputStageAFrame& operator=(const OutputStageAFrame&) = delete;
};

}  // namespace kestrix
