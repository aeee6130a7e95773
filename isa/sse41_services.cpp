// The built-in services object. It only looks kernels up: the SSE 4.1
// instantiations live in the *_sse41.cpp files, so this file stays baseline.
#include "isa/sse41_services.h"

#include "isa/kernel_constants.h"
#include "isa/kernel_selection.h"
#include "isa/plane_kernels.h"
#include "jobs/decode_job_state.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/job_buffers.h"

namespace kestrix {

SSE41Services& SSE41Services::Instance() {
  // Lives until the library is unloaded (the end of the process, or the
  // dlclose of libkestrix.so, which must leave nothing behind).
  static SSE41Services instance;
  return instance;
}

uint32_t SSE41Services::GetInstructionSet() { return kInstructionSetSSE41; }

const char* SSE41Services::GetName() { return "SSE 4.1"; }

SimdPlaneKernels* SSE41Services::GetKernelInterface() { return this; }

void SSE41Services::FillKernelConstants(DecodeJobState* job, uint32_t scaleIndex, const FrameHeader* header,
                                        const DecodeJobDescriptor* descriptor) {
  FrameHeader::BuildDequantTables(&job->dequant, scaleIndex, *header);
  const NoiseAmplitudes amplitudes =
      NoiseAmplitudesOf(header->lumaNoiseLevel, header->chromaNoiseLevel, descriptor && descriptor->noiseFillEnabled != 0);
  FillNoiseAmplitudeRows(job->noiseFill, amplitudes);
}

TileDecode SSE41Services::SelectTileDecoder(uint8_t jobFlags, int32_t scaleIndex, const FrameHeader* header) {
  const TileDecoderTables tables{&sse41::TileDecoderTableC, &sse41::TileDecoderTableD, &sse41::TileDecoderTableE};
  return SelectTileDecoderFrom(tables, jobFlags, scaleIndex, header->codingMode, DeblockSubIndex(header->flags));
}

RowKernel SSE41Services::SelectRowKernel(uint32_t codingMode, uint32_t formatCode, int32_t scaleIndex,
                                         const FrameProcessingConstants* constants, uint8_t flip,
                                         uint32_t lut3dSize) {
  const RowKernelOptions options{constants->highlightRecovery, constants->desaturation, constants->gamutCompression,
                                 constants->chromaBlend};
  return SelectRowKernelFrom(sse41::RowKernelTableA, sse41::RowKernelTableB, codingMode, formatCode, scaleIndex,
                             options, flip, lut3dSize);
}

ColumnDeblockKernel SSE41Services::GetColumnDeblockKernel() { return &PlaneKernels<sse41::Lanes>::ColumnPass; }

void SSE41Services::InterpolateChroma(const FrameProcessingConstants* constants, const uint32_t* rect,
                                      uint32_t pattern, uint16_t stride, const uint16_t* plane0,
                                      const int16_t* planeA, const int16_t* planeB, uint16_t* out0, int16_t* outA,
                                      int16_t* outB) {
  PlaneKernels<sse41::Lanes>::InterpolateChroma(constants, rect, pattern, stride, plane0, planeA, planeB, out0, outA,
                                                outB);
}

uint32_t SSE41Services::ConvertToCurvedRgb(const FrameProcessingConstants* constants, const uint32_t* rect,
                                           const uint16_t* in0, const int16_t* inA, const int16_t* inB, float* out0,
                                           float* out1, float* out2) {
  return PlaneKernels<sse41::Lanes>::ConvertToCurvedRgb(constants, rect, in0, inA, inB, out0, out1, out2);
}

void SSE41Services::ApplyBalanceMatrixAndTable(const FrameProcessingConstants* constants, const uint32_t* rect,
                                               const float* in0, const float* in1, const float* in2, float* out0,
                                               float* out1, float* out2) {
  PlaneKernels<sse41::Lanes>::ApplyBalanceMatrixAndTable(constants, rect, in0, in1, in2, out0, out1, out2);
}

}  // namespace kestrix
