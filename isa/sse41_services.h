#pragma once
// The services object built into the library: SSE 4.1 kernels. One
// process-wide instance, created on first use and never destroyed.
#include "kestrix_simd_services.h"

namespace kestrix {

class SSE41Services final : public SimdServices, public SimdPlaneKernels {
 public:
  static SSE41Services& Instance();

  uint32_t GetInstructionSet() override;
  const char* GetName() override;
  SimdPlaneKernels* GetKernelInterface() override;
  void FillKernelConstants(DecodeJobState* job, uint32_t scaleIndex, const FrameHeader* header,
                           const DecodeJobDescriptor* descriptor) override;
  TileDecode SelectTileDecoder(uint8_t jobFlags, int32_t scaleIndex, const FrameHeader* header) override;
  RowKernel SelectRowKernel(uint32_t codingMode, uint32_t formatCode, int32_t scaleIndex,
                            const FrameProcessingConstants* constants, uint8_t flip, uint32_t lut3dSize) override;
  ColumnDeblockKernel GetColumnDeblockKernel() override;

  void InterpolateChroma(const FrameProcessingConstants* constants, const uint32_t* rect, uint32_t pattern,
                         uint16_t stride, const uint16_t* plane0, const int16_t* planeA, const int16_t* planeB,
                         uint16_t* out0, int16_t* outA, int16_t* outB) override;
  uint32_t ConvertToCurvedRgb(const FrameProcessingConstants* constants, const uint32_t* rect, const uint16_t* in0,
                              const int16_t* inA, const int16_t* inB, float* out0, float* out1,
                              float* out2) override;
  void ApplyBalanceMatrixAndTable(const FrameProcessingConstants* constants, const uint32_t* rect, const float* in0,
                                  const float* in1, const float* in2, float* out0, float* out1,
                                  float* out2) override;

 private:
  SSE41Services() = default;
};

}  // namespace kestrix
