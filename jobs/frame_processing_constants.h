#pragma once
// The parameter record every row kernel and row body reads: level model,
// white balance, matrices, highlight recovery, gamut compression, chroma
// blend, the geometry that maps output pixels to the planes, the chroma
// interpolation weights and the output table. The AVX/AVX2 services
// libraries read it by offset, so its layout is fixed. The kernels' names
// for the same bytes are given in the comments where they differ.
#include <cstddef>
#include <cstdint>

#include "isa/kernel_selection.h"
#include "isa/output/output_formats.h"

namespace kestrix {

inline constexpr uint32_t kOutputTableEntries = 32768;

// Element type by OutputTableIsFloat() and the format: f32 entries, else u8
// (8-bit formats) or u16 (16-bit formats), both i32 for AVX/AVX2 services.
union OutputTable {
  float f32[kOutputTableEntries];
  uint8_t u8[kOutputTableEntries];
  uint16_t u16[kOutputTableEntries];
  int32_t i32[kOutputTableEntries];
};
static_assert(sizeof(OutputTable) == 131072);

struct alignas(16) FrameProcessingConstants {
  uint32_t chromaPattern;
  float blackModelLinear[2];     // curveLinearScale, curveLinearOffset
  float blackModelQuadratic[3];  // curveQuadA, curveQuadB, curveQuadC
  float blackModelReference;     // curveKnee
  float blackAtReference;        // curveExtra
  float stageWhiteLevel;
  float stageCode;               // interpLevel: the chroma guide floor
  float desaturation;            // saturationFactor: (1 - saturation) x 0.33333334
  uint32_t curveIndexShift;
  float curveIndexScale;         // outputScale
  float inputBlackLevel;         // blackIn
  float outputBlackLevel;        // blackOut
  float matrix[6];               // first two columns of each row
  float compressedMatrix[6];     // compressionMatrix
  float whiteBalanceOffsets[3];  // wbOffset
  float whiteBalanceGains[3];    // wbGain
  int32_t rectWidth;             // crop at the decode scale
  int32_t rectHeight;
  int32_t rectX;                 // bFullOriginX
  int32_t rectY;                 // bFullOriginY
  int32_t diffRectWidth;         // bDiffWidth: crop in difference-plane samples
  int32_t diffRectHeight;
  int32_t diffRectX;             // bDiffOriginX
  int32_t diffRectY;             // bDiffOriginY
  int32_t diffColumnDivisor;     // bDiffStepX: rectWidth / diffRectWidth
  int32_t diffRowDivisor;        // bDiffStepY: rectHeight / diffRectHeight
  uint8_t padding172[4];
  float chromaWeights[40];       // ten sets of four interpolation weights
  float hrRampScale;             // hrScale
  float hrRampOffset;            // hrOffset
  int32_t hrReferenceChannel;    // hrReference
  uint16_t hrRule1Target;        // hrRules[0]
  uint16_t hrRule1Source;
  float hrRule1ToReference;
  float hrRule1ToSource;
  uint16_t hrRule2Target;        // hrRules[1]
  uint16_t hrRule2Source;
  float hrRule2ToReference;
  float hrRule2ToSource;
  float satCompScale;            // satWeightScale
  float satCompBias;             // satWeightOffset
  float satCompSlope;            // satRemapSlope
  float satCompKnee;             // satRemapOffset
  float satCompInvLimit;         // satStrength
  float satCompThreshold;        // satThreshold
  uint32_t reserved396;          // chromaBlend[0], always 0
  float chromaBlendFloor;        // chromaBlend[1]
  float chromaBlendHalf;         // chromaBlend[2]
  float chromaBlendMinusHalf;    // chromaBlend[3]
  float chromaBlendBlueWeight;   // chromaBlend[4]
  float chromaBlendRedWeight;    // chromaBlend[5]
  uint8_t highlightRecovery;     // hrEnabled: row-kernel flag 1
  uint8_t gamutCompression;      // satCompEnabled: row-kernel flag 16
  uint8_t chromaBlend;           // chromaBlendEnabled: row-kernel flag 32
  uint8_t padding423;
  OutputTable outputTable;
  uint8_t padding131496[8];
};

static_assert(sizeof(FrameProcessingConstants) == 131504);
static_assert(alignof(FrameProcessingConstants) == 16);
static_assert(offsetof(FrameProcessingConstants, chromaPattern) == 0);
static_assert(offsetof(FrameProcessingConstants, blackModelLinear) == 4);
static_assert(offsetof(FrameProcessingConstants, blackModelQuadratic) == 12);
static_assert(offsetof(FrameProcessingConstants, blackModelReference) == 24);
static_assert(offsetof(FrameProcessingConstants, blackAtReference) == 28);
static_assert(offsetof(FrameProcessingConstants, stageWhiteLevel) == 32);
static_assert(offsetof(FrameProcessingConstants, stageCode) == 36);
static_assert(offsetof(FrameProcessingConstants, desaturation) == 40);
static_assert(offsetof(FrameProcessingConstants, curveIndexShift) == 44);
static_assert(offsetof(FrameProcessingConstants, curveIndexScale) == 48);
static_assert(offsetof(FrameProcessingConstants, inputBlackLevel) == 52);
static_assert(offsetof(FrameProcessingConstants, outputBlackLevel) == 56);
static_assert(offsetof(FrameProcessingConstants, matrix) == 60);
static_assert(offsetof(FrameProcessingConstants, compressedMatrix) == 84);
static_assert(offsetof(FrameProcessingConstants, whiteBalanceOffsets) == 108);
static_assert(offsetof(FrameProcessingConstants, whiteBalanceGains) == 120);
static_assert(offsetof(FrameProcessingConstants, rectWidth) == 132);
static_assert(offsetof(FrameProcessingConstants, rectHeight) == 136);
static_assert(offsetof(FrameProcessingConstants, rectX) == 140);
static_assert(offsetof(FrameProcessingConstants, rectY) == 144);
static_assert(offsetof(FrameProcessingConstants, diffRectWidth) == 148);
static_assert(offsetof(FrameProcessingConstants, diffRectHeight) == 152);
static_assert(offsetof(FrameProcessingConstants, diffRectX) == 156);
static_assert(offsetof(FrameProcessingConstants, diffRectY) == 160);
static_assert(offsetof(FrameProcessingConstants, diffColumnDivisor) == 164);
static_assert(offsetof(FrameProcessingConstants, diffRowDivisor) == 168);
static_assert(offsetof(FrameProcessingConstants, padding172) == 172);
static_assert(offsetof(FrameProcessingConstants, chromaWeights) == 176);
static_assert(offsetof(FrameProcessingConstants, hrRampScale) == 336);
static_assert(offsetof(FrameProcessingConstants, hrRampOffset) == 340);
static_assert(offsetof(FrameProcessingConstants, hrReferenceChannel) == 344);
static_assert(offsetof(FrameProcessingConstants, hrRule1Target) == 348);
static_assert(offsetof(FrameProcessingConstants, hrRule1Source) == 350);
static_assert(offsetof(FrameProcessingConstants, hrRule1ToReference) == 352);
static_assert(offsetof(FrameProcessingConstants, hrRule1ToSource) == 356);
static_assert(offsetof(FrameProcessingConstants, hrRule2Target) == 360);
static_assert(offsetof(FrameProcessingConstants, hrRule2Source) == 362);
static_assert(offsetof(FrameProcessingConstants, hrRule2ToReference) == 364);
static_assert(offsetof(FrameProcessingConstants, hrRule2ToSource) == 368);
static_assert(offsetof(FrameProcessingConstants, satCompScale) == 372);
static_assert(offsetof(FrameProcessingConstants, satCompBias) == 376);
static_assert(offsetof(FrameProcessingConstants, satCompSlope) == 380);
static_assert(offsetof(FrameProcessingConstants, satCompKnee) == 384);
static_assert(offsetof(FrameProcessingConstants, satCompInvLimit) == 388);
static_assert(offsetof(FrameProcessingConstants, satCompThreshold) == 392);
static_assert(offsetof(FrameProcessingConstants, reserved396) == 396);
static_assert(offsetof(FrameProcessingConstants, chromaBlendFloor) == 400);
static_assert(offsetof(FrameProcessingConstants, chromaBlendHalf) == 404);
static_assert(offsetof(FrameProcessingConstants, chromaBlendMinusHalf) == 408);
static_assert(offsetof(FrameProcessingConstants, chromaBlendBlueWeight) == 412);
static_assert(offsetof(FrameProcessingConstants, chromaBlendRedWeight) == 416);
static_assert(offsetof(FrameProcessingConstants, highlightRecovery) == 420);
static_assert(offsetof(FrameProcessingConstants, gamutCompression) == 421);
static_assert(offsetof(FrameProcessingConstants, chromaBlend) == 422);
static_assert(offsetof(FrameProcessingConstants, padding423) == 423);
static_assert(offsetof(FrameProcessingConstants, outputTable) == 424);
static_assert(offsetof(FrameProcessingConstants, padding131496) == 131496);

// Row-kernel flag 2 (Curve): set exactly when the desaturation is non-zero;
// a NaN counts as zero.
constexpr bool CurveFlag(float desaturation) { return desaturation < 0.0f || desaturation > 0.0f; }

// The three float resource formats (RGBF32, RGBF32Planar, BGRAF32).
constexpr bool IsFloatResourceFormat(uint32_t resourceFormat) {
  const int column = ResourceFormatColumn(resourceFormat);
  return column >= 0 && IsFloatColumn(column);
}

// Whether the output table holds f32 entries. The row-kernel selector and
// the record builder both decide by this, so a Curve or 3D LUT body never
// reads an integer table as floats.
constexpr bool OutputTableIsFloat(float desaturation, uint32_t lut3dSize, uint32_t resourceFormat) {
  return CurveFlag(desaturation) || lut3dSize != 0 || IsFloatResourceFormat(resourceFormat);
}

}  // namespace kestrix
