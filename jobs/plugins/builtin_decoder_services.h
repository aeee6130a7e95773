#pragma once
// The CPU pipeline's services, built into the library. It owns the SIMD
// services registry, which is also its device list; it makes no buffers,
// copies nothing and has no per-codec pipeline object.
#include "jobs/plugins/pipeline_services.h"
#include "jobs/plugins/simd_services_registry.h"

namespace kestrix {

class BuiltinDecoderServices final : public PipelineServices {
 public:
  BuiltinDecoderServices(SimdServices* builtinSimd, SimdServicesRegistry::Environment environment);

  SimdServicesRegistry& Registry() { return registry_; }

  void* AllocateBuffer(void* context, void* commandQueue, std::uint64_t size, std::uint32_t usage) override;
  void ReleaseBuffer(void* context, void* commandQueue, void* resource) override;
  void Reserved3() override;
  PipelineDeviceList* GetDeviceList(std::uint32_t interop, std::uint32_t instructionSet) override;
  void* Reserved5() override;
  void* Reserved6() override;
  void* Reserved7() override;
  bool CopyBuffer(void* context, void* commandQueue, void* source, std::uint64_t sourceOffset, void* destination,
                  std::uint64_t destinationOffset, std::uint64_t size, bool blocking) override;
  bool CopyHostToBuffer(void* context, void* commandQueue, const void* hostSource, std::uint64_t size,
                        void* destination, std::uint64_t destinationOffset, bool blocking) override;
  bool CopyBufferToHost(void* context, void* commandQueue, void* source, std::uint64_t sourceOffset,
                        void* hostDestination, std::uint64_t size, bool blocking) override;
  void* Reserved11() override;
  void Reserved12() override;
  void* MapToHost(void* context, void* commandQueue, void* resource, std::uint64_t size, std::uint64_t offset,
                  std::uint32_t access) override;
  void UnmapFromHost(void* context, void* commandQueue, void* resource, void* hostPointer,
                     std::uint32_t usage) override;
  void* GetHostPointer(void* resource) override;
  void Reserved16() override;
  std::uint32_t GetPreferredResourceFormat() override;
  api::TextureHelper* CreateGLTextureHelper(void* context, void* commandQueue, std::uint32_t width,
                                            std::uint32_t height, std::uint32_t format) override;
  PipelineObject* CreatePipelineObject() override;
  void Reserved20() override;
  void Reserved21() override;
  void Reserved22() override;
  void Reserved23() override;
  void Reserved24() override;
  void Reserved25() override;
  void Reserved26() override;
  void Reserved27() override;
  void Reserved28() override;

 private:
  SimdServicesRegistry registry_;
};

// The process-wide instance, with the built-in SSE 4.1 object registered
// when the processor has SSE 4.1.
BuiltinDecoderServices& GetBuiltinDecoderServices();

}  // namespace kestrix
