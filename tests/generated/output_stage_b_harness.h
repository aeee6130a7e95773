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
#include "isa/output/highlight_recovery_b.h"
#include "isa/output/quad_ratio_transform.h"
#include "jobs/frame_processing_constants.h"

namespace kestrix::testing {

struct alignas(16) Splat {
  float v[4];
};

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
    auto splat = [](Splat* out, const float* values, int n) {
      for (int i = 0; i < n; ++i)
        for (float& lane : out[i].v) lane = values[i];
    };
    const float curve[7] = {r.blackModelLinear[0],    r.blackModelLinear[1],    r.blackModelQuadratic[0],
                            r.blackModelQuadratic[1], r.blackModelQuadratic[2], r.blackModelReference,
                            r.blackAtReference};
    splat(inputCurve_, curve, 7);
    splat(&black_, &r.inputBlackLevel, 1);
    splat(&floor_, &r.stageCode, 1);
    float blend[7] = {r.inputBlackLevel, 0.0f, r.chromaBlendFloor, r.chromaBlendHalf, r.chromaBlendMinusHalf,
                      r.chromaBlendBlueWeight, r.chromaBlendRedWeight};
    std::memcpy(&blend[1], &r.reserved396, 4);
    splat(chromaBlend_, blend, 7);
    splat(satComp_, &r.satCompScale, 6);
    splat(whiteBalance_, r.whiteBalanceGains, 3);
    splat(whiteBalance_ + 3, r.whiteBalanceOffsets, 3);
    for (int l = 0; l < 4; ++l) {
      hr_.rampScale[l] = r.hrRampScale;
      hr_.rampOffset[l] = r.hrRampOffset;
      hr_.rules[0].referenceWeight[l] = r.hrRule1ToReference;
      hr_.rules[0].sourceWeight[l] = r.hrRule1ToSource;
      hr_.rules[1].referenceWeight[l] = r.hrRule2ToReference;
      hr_.rules[1].sourceWeight[l] = r.hrRule2ToSource;
    }
    hr_.referenceChannel = r.hrReferenceChannel;
    hr_.rules[0].target = static_cast<std::int16_t>(r.hrRule1Target);
    hr_.rules[0].source = static_cast<std::int16_t>(r.hrRule1Source);
    hr_.rules[1].target = static_cast<std::int16_t>(r.hrRule2Target);
    hr_.rules[1].source = static_cast<std::int16_t>(r.hrRule2Source);
    splat(&pivot_, &r.outputBlackLevel, 1);
    splat(matrix_, r.matrix, 6);
    splat(satCompMatrix_, r.compressedMatrix, 6);
    splat(quadA_, r.chromaWeights, 20);
    splat(quadB_, r.chromaWeights + 20, 20);
    splat(&outputScale_, &r.curveIndexScale, 1);
    splat(&saturationK_, &r.desaturation, 1);
    const float lutScale = static_cast<float>(lut3dSize) - 1.0f;
    splat(&lutScale_, &lutScale, 1);
    stride0_ = stride;
    diffStride_ = stride >> 1;
    lutSizeCopy_ = lut3dSize;
    planeSizeCopy_ = planeSize;
    tableF32_ = r.outputTable.f32;
    tableU8_ = r.outputTable.u8;
    tableU16_ = r.outputTable.u16;
    context_ = {&plane0,          &planeA,          &planeB,           &stride0_,      &diffStride_,
                inputCurve_[0].v, black_.v,         floor_.v,          chromaBlend_[0].v, satComp_[0].v,
                whiteBalance_[0].v, &hr_,           pivot_.v,          matrix_[0].v,   satCompMatrix_[0].v,
                record_.get(),    quadA_[0].v,      quadB_[0].v,       outputScale_.v, &tableF32_,
                saturationK_.v,   &lut3d,           &lutSizeCopy_,     lutScale_.v,    &planeSizeCopy_,
                &tableU8_,        &tableU16_};
    return &context_;
  }

 private:
  std::unique_ptr<FrameProcessingConstants> record_;
  Splat inputCurve_[7], black_, floor_, chromaBlend_[7], satComp_[6], whiteBalance_[6], pivot_, matrix_[6],
      satCompMatrix_[6], quadA_[20], quadB_[20], outputScale_, saturationK_, lutScale_;
  HighlightRecoveryParams hr_{};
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
