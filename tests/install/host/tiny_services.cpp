// A SIMD services library built against the installed interface alone: an
// object that names its instruction set and selects no kernel, exported
// through the entry the library looks for.
#include "kestrix_simd_services.h"

namespace {

class TinyServices final : public kestrix::SimdServices {
 public:
  std::uint32_t GetInstructionSet() override { return kestrix::kInstructionSetAVX; }
  const char* GetName() override { return "tiny"; }
  kestrix::SimdPlaneKernels* GetKernelInterface() override { return nullptr; }
  void FillKernelConstants(kestrix::DecodeJobState*, std::uint32_t, const kestrix::FrameHeader*,
                           const kestrix::DecodeJobDescriptor*) override {}
  kestrix::TileDecode SelectTileDecoder(std::uint8_t, std::int32_t, const kestrix::FrameHeader*) override {
    return nullptr;
  }
  kestrix::RowKernel SelectRowKernel(std::uint32_t, std::uint32_t, std::int32_t,
                                     const kestrix::FrameProcessingConstants*, std::uint8_t, std::uint32_t) override {
    return nullptr;
  }
  kestrix::ColumnDeblockKernel GetColumnDeblockKernel() override { return nullptr; }
};

TinyServices services;

}  // namespace

extern "C" __attribute__((visibility("default"))) kestrix::SimdServices* GetVektane() { return &services; }
