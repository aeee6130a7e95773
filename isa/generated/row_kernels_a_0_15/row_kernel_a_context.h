#pragma once
// What a table-A row kernel builds once per call, before it looks at its
// rows: the parameter objects that the bodies read (every scalar splatted
// into four lanes, 16-byte aligned), the OutputStageAContext of sixteen
// references to them, and the two arguments of the chroma interpolation.
//
// Sources in the record: the curve's seven values; highlight recovery (its
// ramp, reference channel and two rules); the white-balance gains first, then
// the offsets (the record holds the offsets first); both matrices; the six
// saturation-compression values; the black level after white balance
// (outputBlackLevel, not the input black level); the output-table scale; the
// output table in three typed views of one address, never read here. From the
// arguments: the lattice (read by the bodies through a pointer variable), N,
// N - 1 splatted (-1 for no lattice) and the plane size w x h.
//
// The interpolation gets the guide floor, eight lanes of the low 16 bits of
// the record's stageCode truncated toward zero, and the chroma pattern.
#include <cstdint>

#include "isa/output/output_params.h"
#include "isa/output/output_stage_a.h"
#include "isa/sse_semantics.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix {

struct RowKernelAParameters {
  RowKernelAParameters(const FrameProcessingConstants* rec, std::uint32_t w, std::uint32_t h, const float* lut3d,
                       std::uint32_t lut3dSize);
  RowKernelAParameters(const RowKernelAParameters&) = delete;
  RowKernelAParameters& operator=(const RowKernelAParameters&) = delete;

  CurveParams curve;
  HighlightRecoveryParams highlightRecovery;
  WhiteBalanceParams whiteBalance;
  MatrixParams matrix;
  MatrixParams compressedMatrix;
  SatCompParams satComp;
  Float4 outputBlack;
  Float4 tableScale;
  Float4 lut3dMaxIndex;
  const float* tableF32;
  const std::uint8_t* tableU8;
  const std::uint16_t* tableU16;
  const float* lattice;
  std::uint32_t latticeSize;
  std::uint32_t planeSize;
  alignas(16) std::int16_t guideFloor[8];
  std::uint32_t pattern;
  alignas(16) OutputStageAContext context;
};

inline RowKernelAParameters::RowKernelAParameters(const FrameProcessingConstants* rec, std::uint32_t w,
                                                  std::uint32_t h, const float* lut3d, std::uint32_t lut3dSize) {
  curve = {SplatFloat4(rec->blackModelLinear[0]),    SplatFloat4(rec->blackModelLinear[1]),
           SplatFloat4(rec->blackModelQuadratic[0]), SplatFloat4(rec->blackModelQuadratic[1]),
           SplatFloat4(rec->blackModelQuadratic[2]), SplatFloat4(rec->blackModelReference),
           SplatFloat4(rec->blackAtReference)};

  highlightRecovery.rampScale = SplatFloat4(rec->hrRampScale);
  highlightRecovery.rampOffset = SplatFloat4(rec->hrRampOffset);
  highlightRecovery.referenceChannel = rec->hrReferenceChannel;
  highlightRecovery.rules[0] = {static_cast<std::int16_t>(rec->hrRule1Target),
                                static_cast<std::int16_t>(rec->hrRule1Source),
                                SplatFloat4(rec->hrRule1ToReference), SplatFloat4(rec->hrRule1ToSource)};
  highlightRecovery.rules[1] = {static_cast<std::int16_t>(rec->hrRule2Target),
                                static_cast<std::int16_t>(rec->hrRule2Source),
                                SplatFloat4(rec->hrRule2ToReference), SplatFloat4(rec->hrRule2ToSource)};

  for (int c = 0; c < 3; ++c) {
    whiteBalance.gain[c] = SplatFloat4(rec->whiteBalanceGains[c]);
    whiteBalance.offset[c] = SplatFloat4(rec->whiteBalanceOffsets[c]);
  }
  for (int i = 0; i < 6; ++i) {
    matrix.m[i] = SplatFloat4(rec->matrix[i]);
    compressedMatrix.m[i] = SplatFloat4(rec->compressedMatrix[i]);
  }
  satComp = {SplatFloat4(rec->satCompScale), SplatFloat4(rec->satCompBias),     SplatFloat4(rec->satCompSlope),
             SplatFloat4(rec->satCompKnee),  SplatFloat4(rec->satCompInvLimit), SplatFloat4(rec->satCompThreshold)};
  outputBlack = SplatFloat4(rec->outputBlackLevel);
  tableScale = SplatFloat4(rec->curveIndexScale);

  tableF32 = rec->outputTable.f32;
  tableU8 = rec->outputTable.u8;
  tableU16 = rec->outputTable.u16;
  lattice = lut3d;
  latticeSize = lut3dSize;
  lut3dMaxIndex = SplatFloat4(static_cast<float>(lut3dSize) - 1.0f);
  planeSize = w * h;

  const auto floor = static_cast<std::int16_t>(sse_semantics::ConvertTruncate(rec->stageCode));
  for (std::int16_t& lane : guideFloor) lane = floor;
  pattern = rec->chromaPattern;

  context.inputCurve = &curve;
  context.highlightParams = &highlightRecovery;
  context.whiteBalance = &whiteBalance;
  context.colourMatrix = &matrix;
  context.satCompMatrix = &compressedMatrix;
  context.satCompParams = &satComp;
  context.blackLevelOut = &outputBlack;
  context.outputScale = &tableScale;
  context.outputTableF32 = &tableF32;
  context.constants = rec;
  context.lut3d = &lattice;
  context.lut3dSize = &latticeSize;
  context.lut3dMaxIndex = &lut3dMaxIndex;
  context.planeSize = &planeSize;
  context.outputTableU8 = &tableU8;
  context.outputTableU16 = &tableU16;
}

}  // namespace kestrix
