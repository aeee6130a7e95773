#pragma once
// A table-B body's surroundings for tests: a parameter record, the splats
// and pointer variables a row kernel keeps, and the context built from them
// field by field as the kernels do.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "isa/generated/row_bodies_b1/output_stage_b.h"
#include "isa/output/output_params.h"
#include "isa/output/pixel_stage_b.h"
#include "isa/output/quad_ratio_transform.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix::testing {

class BodyHarness {
 public:
  BodyHarness() : record_(new FrameProcessingConstants{}) {}

  FrameProcessingConstants& record() { return *record_; }

  // Plane bases and plane-0 stride (the difference planes use half of it).
  const std::uint16_t* plane0 = nullptr;
  const std::int16_t* planeA = nullptr;
  const std::int16_t* planeB = nullptr;
  std::uint32_t stride = 0;
  const float* lut3d = nullptr;
  std::uint32_t lut3dSize = 0;
  std::uint32_t planeSize = 0;

  // Copies the record into the kernel-side values and fills the context.
  const OutputStageBContext* Build() {
    const FrameProcessingConstants& r = *record_;
    auto splat = [](Float4* out, const float* values, int n) {
      for (int i = 0; i < n; ++i) out[i] = SplatFloat4(values[i]);
    };
    const float curve[7] = {r.blackModelLinear[0],    r.blackModelLinear[1],    r.blackModelQuadratic[0],
                            r.blackModelQuadratic[1], r.blackModelQuadratic[2], r.blackModelReference,
                            r.blackAtReference};
    splat(&inputCurve_.linearScale, curve, 7);
    black_ = SplatFloat4(r.inputBlackLevel);
    floor_ = SplatFloat4(r.stageCode);
    float blend[7] = {r.inputBlackLevel, 0.0f, r.chromaBlendFloor, r.chromaBlendHalf, r.chromaBlendMinusHalf,
                      r.chromaBlendBlueWeight, r.chromaBlendRedWeight};
    std::memcpy(&blend[1], &r.reserved396, 4);
    splat(&chromaBlend_.blackLevel, blend, 7);
    splat(&satComp_.weightScale, &r.satCompScale, 6);
    splat(whiteBalance_.gain, r.whiteBalanceGains, 3);
    splat(whiteBalance_.offset, r.whiteBalanceOffsets, 3);
    hr_.rampScale = SplatFloat4(r.hrRampScale);
    hr_.rampOffset = SplatFloat4(r.hrRampOffset);
    hr_.referenceChannel = r.hrReferenceChannel;
    hr_.rules[0] = {static_cast<std::int16_t>(r.hrRule1Target), static_cast<std::int16_t>(r.hrRule1Source),
                    SplatFloat4(r.hrRule1ToReference), SplatFloat4(r.hrRule1ToSource)};
    hr_.rules[1] = {static_cast<std::int16_t>(r.hrRule2Target), static_cast<std::int16_t>(r.hrRule2Source),
                    SplatFloat4(r.hrRule2ToReference), SplatFloat4(r.hrRule2ToSource)};
    pivot_ = SplatFloat4(r.outputBlackLevel);
    splat(matrix_.m, r.matrix, 6);
    splat(satCompMatrix_.m, r.compressedMatrix, 6);
    splat(quadA_.matrix, r.chromaWeights, 16);
    splat(quadA_.weights, r.chromaWeights + 16, 4);
    splat(quadB_.matrix, r.chromaWeights + 20, 16);
    splat(quadB_.weights, r.chromaWeights + 36, 4);
    outputScale_ = SplatFloat4(r.curveIndexScale);
    saturationK_ = SplatFloat4(r.desaturation);
    lutScale_ = SplatFloat4(static_cast<float>(lut3dSize) - 1.0f);
    stride0_ = stride;
    diffStride_ = stride >> 1;
    lutSizeCopy_ = lut3dSize;
    planeSizeCopy_ = planeSize;
    tableF32_ = r.outputTable.f32;
    tableU8_ = r.outputTable.u8;
    tableU16_ = r.outputTable.u16;
    context_ = {&plane0,     &planeA,      &planeB,       &stride0_,      &diffStride_, &inputCurve_,
                &black_,     &floor_,      &chromaBlend_, &satComp_,      &whiteBalance_, &hr_,
                &pivot_,     &matrix_,     &satCompMatrix_, record_.get(), &quadA_,     &quadB_,
                &outputScale_, &tableF32_, &saturationK_, &lut3d,         &lutSizeCopy_, &lutScale_,
                &planeSizeCopy_, &tableU8_, &tableU16_};
    return &context_;
  }

 private:
  std::unique_ptr<FrameProcessingConstants> record_;
  CurveParams inputCurve_;
  Float4 black_, floor_, pivot_, outputScale_, saturationK_, lutScale_;
  ChromaBlendParams chromaBlend_;
  SatCompParams satComp_;
  WhiteBalanceParams whiteBalance_;
  HighlightRecoveryParams hr_{};
  MatrixParams matrix_, satCompMatrix_;
  QuadRatioParams quadA_, quadB_;
  std::uint32_t stride0_ = 0, diffStride_ = 0, lutSizeCopy_ = 0, planeSizeCopy_ = 0;
  const float* tableF32_ = nullptr;
  const std::uint8_t* tableU8_ = nullptr;
  const std::uint16_t* tableU16_ = nullptr;
  OutputStageBContext context_{};
};

// Bytes per pixel of each format column (one plane for the planar ones).
inline constexpr int kBytesPerPixel[9] = {4, 4, 6, 8, 8, 2, 12, 4, 16};

// A plausible record: curve, levels, white balance, matrices, highlight
// recovery, saturation compression and chroma blend as a colour set-up gives
// them, the quad weights of coding mode 2 at half scale, and an output table
// of the element type the format and key read.
void FillPlausibleRecord(FrameProcessingConstants& r, std::uint32_t key, int column, std::mt19937& rng);

}  // namespace kestrix::testing
