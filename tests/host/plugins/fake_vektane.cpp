// Test SIMD services libraries (FAKE_VEKTANE_SET): an object naming the
// instruction set; 0 gives a null object; FAKE_VEKTANE_NOENTRY no entry.
#include "kestrix_simd_services.h"

#if FAKE_VEKTANE_NOENTRY
extern "C" __attribute__((visibility("default"))) int NotTheEntry() { return 0; }
#else
namespace {

class FakeServices final : public kestrix::SimdServices {
 public:
  std::uint32_t GetInstructionSet() override { return FAKE_VEKTANE_SET; }
  const char* GetName() override { return FAKE_VEKTANE_NAME; }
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

FakeServices g_services;

}  // namespace

extern "C" __attribute__((visibility("default"))) kestrix::SimdServices* GetVektane() {
  return FAKE_VEKTANE_SET == 0 ? nullptr : &g_services;
}
#endif
