/*
 * Gathers a kernel call's arguments and the record's parameters into one frame, then points the
 * frame's context at them. Runs of floats are copied by position, so the member order of the
 * record and of the parameter structs must agree. The context holds addresses inside the frame:
 * the frame must outlive the body calls, and a copy's context would still point at the original.
 */
#include "isa/generated/row_kernels_b_0_15/row_kernel_b_frame.h"

#include <cstring>

#include "jobs/frame_processing_constants.h"

namespace kestrix {
namespace {

// The f32 at byte `offset` of the record, as four lanes.
Float4 SplatAt(const FrameProcessingConstants* rec, std::size_t offset) {
  float value;
  std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(rec) + offset, sizeof value);
  return SplatFloat4(value);
}

// `count` consecutive f32 fields from byte `offset` on, one splat each.
void SplatRun(Float4* out, const FrameProcessingConstants* rec, std::size_t offset, int count) {
  // Record fields are 4 bytes apart and splats 16: offset 100 with count 3 reads bytes 100, 104
  // and 108 into out[0] to out[2].
  for (int i = 0; i < count; ++i) out[i] = SplatAt(rec, offset + 4 * static_cast<std::size_t>(i));
}

}  // namespace

// The plane pointers and lut3d are only stored here, not read through; rec is read at once and
// must be valid.
void FillOutputStageBFrame(OutputStageBFrame* frame, const FrameProcessingConstants* rec,
                           const std::uint16_t* plane0, const std::int16_t* planeA, const std::int16_t* planeB,
                           std::uint16_t stride, const float* lut3d, std::uint32_t lut3dSize, std::uint32_t w,
                           std::uint32_t h) {
  OutputStageBFrame& f = *frame;
  f.plane0 = plane0;
  f.planeA = planeA;
  f.planeB = planeB;
  f.plane0Stride = stride;
  // Rounds down as RowKernelBAccepts does when it checks the difference planes' width: a stride of
  // 4001 gives 2000.
  f.diffStride = std::uint32_t{stride} >> 1;

  // Fills linearScale and the six splats after it. A member inserted or moved on either side would
  // shift the later values without a compile error.
  SplatRun(&f.inputCurve.linearScale, rec, offsetof(FrameProcessingConstants, blackModelLinear), 7);
  f.blackLevel = SplatAt(rec, offsetof(FrameProcessingConstants, inputBlackLevel));
  // Kept as a float here, whereas the table-A guide truncates the same field to 16-bit lanes.
  f.levelFloor = SplatAt(rec, offsetof(FrameProcessingConstants, stageCode));
  // The chroma blend's black level is the input black level; the rest are
  // the record's six blend fields.
  f.chromaBlend.blackLevel = f.blackLevel;
  SplatRun(&f.chromaBlend.rampStart, rec, offsetof(FrameProcessingConstants, reserved396), 6);
  SplatRun(&f.satComp.weightScale, rec, offsetof(FrameProcessingConstants, satCompScale), 6);
  // Gains first, then offsets: the record keeps them the other way round.
  SplatRun(f.whiteBalance.gain, rec, offsetof(FrameProcessingConstants, whiteBalanceGains), 3);
  SplatRun(f.whiteBalance.offset, rec, offsetof(FrameProcessingConstants, whiteBalanceOffsets), 3);

  // Set by name, since each rule mixes 16-bit channel selectors with splatted weights.
  HighlightRecoveryParams& hr = f.highlightRecovery;
  hr.rampScale = SplatFloat4(rec->hrRampScale);
  hr.rampOffset = SplatFloat4(rec->hrRampOffset);
  hr.referenceChannel = rec->hrReferenceChannel;
  hr.rules[0].target = static_cast<std::int16_t>(rec->hrRule1Target);
  hr.rules[0].source = static_cast<std::int16_t>(rec->hrRule1Source);
  hr.rules[0].referenceWeight = SplatFloat4(rec->hrRule1ToReference);
  hr.rules[0].sourceWeight = SplatFloat4(rec->hrRule1ToSource);
  hr.rules[1].target = static_cast<std::int16_t>(rec->hrRule2Target);
  hr.rules[1].source = static_cast<std::int16_t>(rec->hrRule2Source);
  hr.rules[1].referenceWeight = SplatFloat4(rec->hrRule2ToReference);
  hr.rules[1].sourceWeight = SplatFloat4(rec->hrRule2ToSource);

  f.outputBlackLevel = SplatAt(rec, offsetof(FrameProcessingConstants, outputBlackLevel));
  SplatRun(f.matrix.m, rec, offsetof(FrameProcessingConstants, matrix), 6);
  SplatRun(f.satCompMatrix.m, rec, offsetof(FrameProcessingConstants, compressedMatrix), 6);
  // Twenty weight splats per quad transform: the record's first and last
  // twenty chroma weights.
  SplatRun(f.quadParamsA.matrix, rec, offsetof(FrameProcessingConstants, chromaWeights), kQuadRatioParamSplats);
  // Four bytes per weight: with twenty splats this run starts 80 bytes after the first, at weight
  // 20.
  SplatRun(f.quadParamsB.matrix, rec, offsetof(FrameProcessingConstants, chromaWeights) + 4 * kQuadRatioParamSplats,
           kQuadRatioParamSplats);
  f.outputScale = SplatAt(rec, offsetof(FrameProcessingConstants, curveIndexScale));
  f.saturationK = SplatAt(rec, offsetof(FrameProcessingConstants, desaturation));

  // The table is not copied. All three pointers address the same bytes inside the record, so rec
  // must stay alive while the bodies run.
  const std::uint8_t* table = reinterpret_cast<const std::uint8_t*>(rec) + offsetof(FrameProcessingConstants, outputTable);
  f.outputTableF32 = reinterpret_cast<const float*>(table);
  f.outputTableU8 = table;
  f.outputTableU16 = reinterpret_cast<const std::uint16_t*>(table);
  f.lut3d = lut3d;
  f.lut3dSize = lut3dSize;
  // Subtracting in float keeps a size of 0 at -1.0 instead of wrapping around as unsigned; a size
  // of 33 gives 32.0.
  f.lut3dMaxIndex = SplatFloat4(static_cast<float>(lut3dSize) - 1.0f);
  // Samples in one output plane. Within the limits of RowKernelBAccepts the product is at most
  // 65535 x 65536, which still fits 32 bits.
  f.planeStride = w * h;

  // Even scalars and plane pointers are passed by address, one indirection more than in the frame;
  // constants alone is the record pointer itself. The initializers must follow the declaration
  // order of OutputStageBContext.
  f.context = OutputStageBContext{
      .plane0 = &f.plane0,
      .planeA = &f.planeA,
      .planeB = &f.planeB,
      .plane0Stride = &f.plane0Stride,
      .diffStride = &f.diffStride,
      .inputCurve = &f.inputCurve,
      .blackLevel = &f.blackLevel,
      .levelFloor = &f.levelFloor,
      .chromaBlend = &f.chromaBlend,
      .satComp = &f.satComp,
      .whiteBalance = &f.whiteBalance,
      .highlightRecovery = &f.highlightRecovery,
      .outputBlackLevel = &f.outputBlackLevel,
      .matrix = &f.matrix,
      .satCompMatrix = &f.satCompMatrix,
      .constants = rec,
      .quadParamsA = &f.quadParamsA,
      .quadParamsB = &f.quadParamsB,
      .outputScale = &f.outputScale,
      .outputTableF32 = &f.outputTableF32,
      .saturationK = &f.saturationK,
      .lut3d = &f.lut3d,
      .lut3dSize = &f.lut3dSize,
      .lut3dMaxIndex = &f.lut3dMaxIndex,
      .planeStride = &f.planeStride,
      .outputTableU8 = &f.outputTableU8,
      .outputTableU16 = &f.outputTableU16,
  };
}

}  // namespace kestrix
