#pragma once
// One device of a pipeline: it owns the context and command queue that the
// pipeline's device list made for it, and holds a factory reference.
#include <atomic>

#include "KestrixAPI.h"
#include "platform/counted_object.h"

namespace kestrix {
class PipelineDeviceList;
class PipelineServices;
}

namespace kestrix::api {

class PipelineDevice final : CountedObject, public IKestrixPipelineDevice {
 public:
  // Throws std::runtime_error when the list cannot make the context.
  PipelineDevice(IKestrixFactory* factory, KestrixPipeline pipeline, KestrixInterop interop,
                 PipelineServices* services, PipelineDeviceList* list, std::uint32_t index);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetBestInstructionSet() override;
  HRESULT SetInstructionSet(KestrixInstructionSet instructionSet) override;
  HRESULT GetInstructionSet(KestrixInstructionSet* instructionSet) override;
  HRESULT GetIndex(uint32_t* index) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetInterop(KestrixInterop* interop) override;
  HRESULT GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) override;
  HRESULT GetPipelineName(BSTR* name) override;
  HRESULT GetOpenGLInteropHelper(IKestrixOpenGLInteropHelper** helper) override;

  PipelineServices* Services() const { return services_; }

 private:
  ~PipelineDevice();

  std::atomic<ULONG> count_{1};
  IKestrixFactory* factory_;
  KestrixPipeline pipeline_;
  KestrixInterop interop_;
  KestrixInstructionSet instructionSet_{};
  std::uint32_t index_;
  PipelineServices* services_;
  PipelineDeviceList* list_;
  void* context_ = nullptr;
  void* commandQueue_ = nullptr;
};

}  // namespace kestrix::api
