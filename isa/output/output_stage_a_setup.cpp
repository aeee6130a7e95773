/*
 * Fills one frame object with everything the table-A bodies read, repeating each scalar of the
 * record across four lanes. The constructor copies the parameters first and builds the context
 * last, as a set of pointers to those copies. The record itself is also pointed at, so it has to
 * outlive the frame.
 */
#include "isa/output/output_stage_a_setup.h"

#include "jobs/frame_processing_constants.h"

namespace kestrix {

// The parameters share their names with members and hide them in the body, so a bare lut3dSize
// there means the argument.
OutputStageAFrame::OutputStageAFrame(const FrameProcessingConstants& record, const float* lattice,
                                     std::uint32_t lut3dSize, std::uint32_t planeSize)
    : lattice(lattice), lut3dSize(lut3dSize), planeSize(planeSize) {
  // Positional initialisation: the values must follow the member order of CurveParams, linear pair
  // first, then the three quadratic coefficients, the knee and the value at it.
  inputCurve = {SplatFloat4(record.blackModelLinear[0]),    SplatFloat4(record.blackModelLinear[1]),
                SplatFloat4(record.blackModelQuadratic[0]), SplatFloat4(record.blackModelQuadratic[1]),
                SplatFloat4(record.blackModelQuadratic[2]), SplatFloat4(record.blackModelReference),
                SplatFloat4(record.blackAtReference)};
  highlightParams.rampScale = SplatFloat4(record.hrRampScale);
  highlightParams.rampOffset = SplatFloat4(record.hrRampOffset);
  highlightParams.referenceChannel = record.hrReferenceChannel;
  highlightParams.rules[0] = {static_cast<std::int16_t>(record.hrRule1Target),
                              static_cast<std::int16_t>(record.hrRule1Source),
                              SplatFloat4(record.hrRule1ToReference), SplatFloat4(record.hrRule1ToSource)};
  highlightParams.rules[1] = {static_cast<std::int16_t>(record.hrRule2Target),
                              static_cast<std::int16_t>(record.hrRule2Source),
                              SplatFloat4(record.hrRule2ToReference), SplatFloat4(record.hrRule2ToSource)};
  for (int k = 0; k < 3; ++k) {
    whiteBalance.gain[k] = SplatFloat4(record.whiteBalanceGains[k]);
    whiteBalance.offset[k] = SplatFloat4(record.whiteBalanceOffsets[k]);
  }
  for (int i = 0; i < 6; ++i) {
    colourMatrix.m[i] = SplatFloat4(record.matrix[i]);
    satCompMatrix.m[i] = SplatFloat4(record.compressedMatrix[i]);
  }
  satCompParams = {SplatFloat4(record.satCompScale), SplatFloat4(record.satCompBias),
                   SplatFloat4(record.satCompSlope), SplatFloat4(record.satCompKnee),
                   SplatFloat4(record.satCompInvLimit), SplatFloat4(record.satCompThreshold)};
  blackLevelOut = SplatFloat4(record.outputBlackLevel);
  outputScale = SplatFloat4(record.curveIndexScale);
  // Converting before subtracting matters for an empty lattice: size 0 gives -1.0, whereas
  // unsigned 0 - 1 would wrap to 4294967295. Size 33 gives 32.0.
  lut3dMaxIndex = SplatFloat4(static_cast<float>(lut3dSize) - 1.0f);
  outputTableF32 = record.outputTable.f32;
  outputTableU8 = record.outputTable.u8;
  outputTableU16 = record.outputTable.u16;
  // The order must match OutputStageAContext. The this-> qualifiers pick the members; the address
  // of a like-named parameter would dangle once the constructor returns.
  context = {&inputCurve,    &highlightParams, &whiteBalance, &colourMatrix,   &satCompMatrix,
             &satCompParams, &blackLevelOut,   &outputScale,  &outputTableF32, &record,
             &this->lattice, &this->lut3dSize, &lut3dMaxIndex, &this->planeSize, &outputTableU8,
             &outputTableU16};
}

}  // namespace kestrix
