/*
 * Flattens a colour set-up and a decode geometry into the record the row kernels read.
 * BuildFrameProcessingConstants zeroes the record, copies or converts the scalars, and then lets
 * one helper per optional group and one for the output table fill in the rest. The helpers write
 * straight into the record, and the table helper also reads back the desaturation stored earlier,
 * so the order of the steps matters. A group whose flag is off stays zero.
 */
#include "jobs/frame_processing_constants_builder.h"

#include <cstring>

#include "isa/kernel_selection.h"
#include "isa/output/output_formats.h"
#include "jobs/chroma_weights.h"

namespace kestrix {
namespace {

// Positions of the first two columns in a 3x3 matrix stored row by row; elements 2, 5 and 8 are
// not carried into the record.
constexpr int kMatrixElements[6] = {0, 1, 3, 4, 6, 7};

// max with the low bound first, so a NaN becomes 0, then min with the high one.
float ClampToRange(float value, float high) {
  const float low = value > 0.0f ? value : 0.0f;
  return low < high ? low : high;
}

template <typename Entry>
void FillIntegerTable(Entry* table, const float* curve, float fullScale) {
  for (uint32_t i = 0; i < kOutputTableEntries; ++i) {
    // Adding 0.5 makes the truncating cast round to nearest, and clamping first keeps the value in
    // the entry's range, as an out-of-range float cast is undefined. With full scale 255, 0.5
    // gives 128, and 1.0 gives 255.5, clamped to 255.
    table[i] = static_cast<Entry>(ClampToRange(curve[i] * fullScale + 0.5f, fullScale));
  }
}

void FillHighlightRecovery(FrameProcessingConstants& c, const ColourSetup& setup) {
  const float white = static_cast<float>(setup.whiteLevel);
  const float knee = 0.9f * white;
  const float span = white - knee;
  // Scale and offset together form (x - knee) / span, which is 0 at 90 % of white and 1 at white.
  // For white 1000 they are 0.01 and -9, so 950 maps to 0.5.
  c.hrRampScale = 1.0f / span;
  c.hrRampOffset = (-1.0f / span) * knee;

  const float* gains = setup.whiteBalanceGains;
  // Green's gain over each channel's gain, with divisors held to at least 0.001 so a zero or
  // negative gain cannot upset the division. Gains 2, 1, 1.6 give 0.5, 1, 0.625, making channel 0
  // the reference.
  const float ratio[3] = {gains[1] / (gains[0] > 0.001f ? gains[0] : 0.001f), 1.0f,
                          gains[1] / (gains[2] > 0.001f ? gains[2] : 0.001f)};
  uint16_t reference = 0;
  for (uint16_t channel = 1; channel < 3; ++channel) {
    // The strict comparison keeps the lowest channel index on a tie.
    if (ratio[channel] < ratio[reference]) reference = channel;
  }
  // Lower and higher refer to channel index, not ratio: the two channels left over, in order.
  // Reference 1 leaves 0 and 2. Each is then the target of one rule and the source of the other.
  const uint16_t lower = reference == 0 ? 1 : 0;
  const uint16_t higher = reference == 2 ? 1 : 2;
  c.hrReferenceChannel = reference;
  c.hrRule1Target = lower;
  c.hrRule1Source = higher;
  c.hrRule1ToReference = (1.0f / ratio[reference]) * ratio[lower];
  c.hrRule1ToSource = ratio[lower] / ratio[higher];
  c.hrRule2Target = higher;
  c.hrRule2Source = lower;
  c.hrRule2ToReference = (1.0f / ratio[reference]) * ratio[higher];
  c.hrRule2ToSource = ratio[higher] / ratio[lower];
}

void FillGamutCompression(FrameProcessingConstants& c, const ColourSetup& setup) {
  const float threshold = setup.satCompThreshold;
  const float span = setup.satCompRange - setup.satCompOffset;
  // An empty or negative range gives scale 0, and so a weight of 0, instead of a division by zero.
  c.satCompScale = span > 0.0f ? 1.0f / span : 0.0f;
  c.satCompBias = -c.satCompScale * setup.satCompOffset;
  // Slope and knee describe the line that leaves the threshold in place and takes 1 to the limit.
  // Threshold 0.8 and limit 0.9 give slope 0.5 and knee 0.4, so 0.8 stays 0.8 and 1.0 becomes 0.9.
  // Neither input may be 1.
  c.satCompSlope = (setup.satCompLimit - threshold) / (1.0f - threshold);
  c.satCompKnee = (1.0f - c.satCompSlope) * threshold;
  c.satCompInvLimit = 1.0f / (1.0f - setup.satCompLimit);
  c.satCompThreshold = threshold;
}

void FillChromaBlend(FrameProcessingConstants& c, const ColourSetup& setup) {
  const float inverseRed = 1.0f / setup.whiteBalanceGains[0];
  const float inverseGreen = 1.0f / setup.whiteBalanceGains[1];
  const float inverseBlue = 1.0f / setup.whiteBalanceGains[2];
  const float inverseSum = 1.0f / ((inverseGreen + inverseRed) + inverseBlue);
  c.chromaBlendFloor = 0.02f;
  c.chromaBlendHalf = 0.5f;
  c.chromaBlendMinusHalf = -0.5f;
  // Both weights vanish when the channel's gain equals green's. Gains 2, 1, 2 have inverses 0.5,
  // 1, 0.5 with sum 2, so each weight is -0.375.
  c.chromaBlendBlueWeight = ((inverseBlue - inverseGreen) * 1.5f) * inverseSum;
  c.chromaBlendRedWeight = ((inverseRed - inverseGreen) * 1.5f) * inverseSum;
}

void FillOutputTable(FrameProcessingConstants& c, const ColourSetup& setup, uint32_t resourceFormat,
                     uint32_t lut3dSize, bool wideTableEntries) {
  OutputTable& table = c.outputTable;
  if (OutputTableIsFloat(c.desaturation, lut3dSize, resourceFormat)) {
    std::memcpy(table.f32, setup.curveLut, sizeof(table.f32));
    return;
  }
  const int column = ResourceFormatColumn(resourceFormat);
  // An unknown format leaves the table all zero.
  if (column < 0 || IsFloatColumn(column)) return;
  const float fullScale = IsEightBitColumn(column) ? 255.0f : 65535.0f;
  // Wide entries hold the same numbers as the narrow ones; only the storage per entry grows to
  // four bytes.
  if (wideTableEntries) {
    FillIntegerTable(table.i32, setup.curveLut, fullScale);
  } else if (fullScale == 255.0f) {
    FillIntegerTable(table.u8, setup.curveLut, fullScale);
  } else {
    FillIntegerTable(table.u16, setup.curveLut, fullScale);
  }
}

}  // namespace

void BuildFrameProcessingConstants(FrameProcessingConstants* constants, const ColourSetup& setup,
                                   const DecodeGeometry& geometry, uint32_t resourceFormat,
                                   uint32_t lut3dSize, bool wideTableEntries) {
  std::memset(constants, 0, sizeof(*constants));
  FrameProcessingConstants& c = *constants;
  c.chromaPattern = setup.chromaPattern;
  std::memcpy(c.blackModelLinear, setup.blackModelLinear, sizeof(c.blackModelLinear));
  std::memcpy(c.blackModelQuadratic, setup.blackModelQuadratic, sizeof(c.blackModelQuadratic));
  c.blackModelReference = setup.blackModelReference;
  c.blackAtReference = setup.blackAtReference;
  c.stageWhiteLevel = setup.stageWhiteLevel;
  c.stageCode = static_cast<float>(setup.stageCode);
  // A saturation of exactly 1 gives 0, which clears CurveFlag and permits an integer output table.
  c.desaturation = (1.0f - setup.saturation) * 0.33333334f;
  c.curveIndexShift = setup.curveIndexShift;
  c.curveIndexScale = setup.curveIndexScale;
  c.inputBlackLevel = static_cast<float>(setup.inputBlackLevel);
  c.outputBlackLevel = static_cast<float>(setup.outputBlackLevel);
  for (int i = 0; i < 6; ++i) {
    c.matrix[i] = setup.colourMatrix[kMatrixElements[i]];
    c.compressedMatrix[i] = setup.compressedColourMatrix[kMatrixElements[i]];
  }
  for (int channel = 0; channel < 3; ++channel) {
    c.whiteBalanceGains[channel] = setup.whiteBalanceGains[channel];
    // Folds gain * (x - inputBlack) + outputBlack into one gain and one offset, so both black
    // levels must be stored already. Gain 2 with levels 64 and 16 gives -112, and 64 maps to 16.
    c.whiteBalanceOffsets[channel] =
        c.outputBlackLevel - setup.whiteBalanceGains[channel] * c.inputBlackLevel;
  }

  c.rectWidth = static_cast<int32_t>(geometry.rectWidth);
  c.rectHeight = static_cast<int32_t>(geometry.rectHeight);
  c.rectX = static_cast<int32_t>(geometry.rectX);
  c.rectY = static_cast<int32_t>(geometry.rectY);
  c.diffRectWidth = static_cast<int32_t>(geometry.diffRectWidth);
  c.diffRectHeight = static_cast<int32_t>(geometry.diffRectHeight);
  c.diffRectX = static_cast<int32_t>(geometry.diffRectX);
  c.diffRectY = static_cast<int32_t>(geometry.diffRectY);
  // The scheduler refuses crops without difference-plane samples; the record
  // of one stays free of a division by zero all the same.
  c.diffColumnDivisor = c.diffRectWidth != 0 ? c.rectWidth / c.diffRectWidth : 0;
  c.diffRowDivisor = c.diffRectHeight != 0 ? c.rectHeight / c.diffRectHeight : 0;

  const ChromaWeightTable& weights = ChromaWeightsFor(geometry.codingMode, geometry.scaleIndex);
  // A zero denominator marks a table without weights; they then stay zero.
  if (weights.denominator != 0) {
    for (int i = 0; i < 40; ++i) {
      // Both are exact floats and the division rounds once, to the nearest.
      c.chromaWeights[i] = static_cast<float>(weights.numerators[i]) / static_cast<float>(weights.denominator);
    }
  }

  c.highlightRecovery = setup.highlightRecovery;
  c.gamutCompression = setup.gamutCompression;
  c.chromaBlend = setup.chromaBlend;
  if (setup.highlightRecovery) FillHighlightRecovery(c, setup);
  if (setup.gamutCompression) FillGamutCompression(c, setup);
  if (setup.chromaBlend) FillChromaBlend(c, setup);
  // Needs c.desaturation, which helps decide whether the entries are floats.
  FillOutputTable(c, setup, resourceFormat, lut3dSize, wideTableEntries);
}

}  // namespace kestrix
