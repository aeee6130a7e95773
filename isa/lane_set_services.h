#pragma once
// The services object of one lane set: SSE 4.1 in the library, AVX and AVX2
// in the VektaneAVX and VektaneAVX2 libraries, all from this one template.
// It only looks kernels up; they are instantiated in the lane set's
// per-build files, so this header compiles in any translation unit.
//
// Build names the lane set, its instruction-set code, its device name and
// its five kernel tables (KX_SIMD_BUILD below).
#include "isa/kernel_constants.h"
#include "isa/kernel_selection.h"
#include "isa/plane_kernels.h"
#include "jobs/decode_job_state.h"
#include "jobs/frame_processing_constants.h"
#include "jobs/job_buffers.h"
#include "kestrix_simd_services.h"
#include "platform/process_object.h"

namespace kestrix {

// What a call of a services object counts. The sibling libraries are never
// unloaded, so their objects count nothing; the built-in object's calls
// count as calls in progress (CallInProgress), since a host may keep and
// call it with nothing of the library left.
struct UncountedCall {
  UncountedCall() noexcept {}
};

template <class Build, class Call = UncountedCall>
class LaneSetServices final : public SimdServices, public SimdPlaneKernels {
  using Kernels = PlaneKernels<typename Build::Lanes>;

 public:
  static LaneSetServices& Instance() {
    // Engine threads may use it while the process exits.
    static ProcessObject<LaneSetServices> instance;
    return *instance;
  }

  uint32_t GetInstructionSet() override {
    const Call call;
    return Build::kInstructionSet;
  }
  const char* GetName() override {
    const Call call;
    return Build::kName;
  }
  SimdPlaneKernels* GetKernelInterface() override {
    const Call call;
    return this;
  }

  void FillKernelConstants(DecodeJobState* job, uint32_t scaleIndex, const FrameHeader* header,
                           const DecodeJobDescriptor* descriptor) override {
    const Call call;
    FrameHeader::BuildDequantTables(&job->dequant, scaleIndex, *header);
    const NoiseAmplitudes amplitudes = NoiseAmplitudesOf(header->lumaNoiseLevel, header->chromaNoiseLevel,
                                                         descriptor && descriptor->noiseFillEnabled != 0);
    FillNoiseAmplitudeRows(job->noiseFill, amplitudes);
  }

  TileDecode SelectTileDecoder(uint8_t jobFlags, int32_t scaleIndex, const FrameHeader* header) override {
    const Call call;
    const TileDecoderTables tables{&Build::kTileDecoderTableC, &Build::kTileDecoderTableD,
                                   &Build::kTileDecoderTableE};
    return SelectTileDecoderFrom(tables, jobFlags, scaleIndex, header->codingMode, DeblockSubIndex(header->flags));
  }

  RowKernel SelectRowKernel(uint32_t codingMode, uint32_t formatCode, int32_t scaleIndex,
                            const FrameProcessingConstants* constants, uint8_t flip, uint32_t lut3dSize) override {
    const Call call;
    const RowKernelOptions options{constants->highlightRecovery, constants->desaturation,
                                   constants->gamutCompression, constants->chromaBlend};
    return SelectRowKernelFrom(Build::kRowKernelTableA, Build::kRowKernelTableB, codingMode, formatCode, scaleIndex,
                               options, flip, lut3dSize);
  }

  ColumnDeblockKernel GetColumnDeblockKernel() override {
    const Call call;
    return &Kernels::ColumnPass;
  }

  void InterpolateChroma(const FrameProcessingConstants* constants, const uint32_t* rect, uint32_t pattern,
                         uint16_t stride, const uint16_t* plane0, const int16_t* planeA, const int16_t* planeB,
                         uint16_t* out0, int16_t* outA, int16_t* outB) override {
    const Call call;
    Kernels::InterpolateChroma(constants, rect, pattern, stride, plane0, planeA, planeB, out0, outA, outB);
  }

  uint32_t ConvertToCurvedRgb(const FrameProcessingConstants* constants, const uint32_t* rect, const uint16_t* in0,
                              const int16_t* inA, const int16_t* inB, float* out0, float* out1,
                              float* out2) override {
    const Call call;
    return Kernels::ConvertToCurvedRgb(constants, rect, in0, inA, inB, out0, out1, out2);
  }

  void ApplyBalanceMatrixAndTable(const FrameProcessingConstants* constants, const uint32_t* rect, const float* in0,
                                  const float* in1, const float* in2, float* out0, float* out1,
                                  float* out2) override {
    const Call call;
    Kernels::ApplyBalanceMatrixAndTable(constants, rect, in0, in1, in2, out0, out1, out2);
  }

 private:
  friend class ProcessObject<LaneSetServices>;
  LaneSetServices() = default;
};

}  // namespace kestrix

// The Build argument of LaneSetServices for the lane set of namespace
// kestrix::NS, named Name.
#define KX_SIMD_BUILD(Name, NS, instructionSet, deviceName)                              \
  struct Name {                                                                         \
    using Lanes = ::kestrix::NS::Lanes;                                                 \
    static constexpr uint32_t kInstructionSet = instructionSet;                         \
    static constexpr const char* kName = deviceName;                                    \
    static constexpr const RowKernelTable& kRowKernelTableA = NS::RowKernelTableA;      \
    static constexpr const RowKernelTable& kRowKernelTableB = NS::RowKernelTableB;      \
    static constexpr const TileDecoderGroupTable& kTileDecoderTableC = NS::TileDecoderTableC; \
    static constexpr const TileDecoderTable& kTileDecoderTableD = NS::TileDecoderTableD; \
    static constexpr const TileDecoderTable& kTileDecoderTableE = NS::TileDecoderTableE; \
  };
