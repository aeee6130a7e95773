#pragma once
// A pipeline device of the host's own, for PreparePipelineForDevice: it
// answers the CPU pipeline with no context or queue and counts its
// references; its other methods are not implemented.
#include "support/test_callback.h"

namespace kestrix::test {

class TestCpuDevice : public TestComObject<IKestrixPipelineDevice> {
 public:
  TestCpuDevice() : TestComObject(IID_IKestrixPipelineDevice) {}

  HRESULT GetPipeline(KestrixPipeline* pipeline, void** context, void** commandQueue) override {
    if (pipeline) *pipeline = kestrixPipelineCPU;
    if (context) *context = nullptr;
    if (commandQueue) *commandQueue = nullptr;
    return S_OK;
  }
  HRESULT SetBestInstructionSet() override { return E_NOTIMPL; }
  HRESULT SetInstructionSet(KestrixInstructionSet) override { return E_NOTIMPL; }
  HRESULT GetInstructionSet(KestrixInstructionSet*) override { return E_NOTIMPL; }
  HRESULT GetIndex(uint32_t*) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetInterop(KestrixInterop*) override { return E_NOTIMPL; }
  HRESULT GetPipelineName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetOpenGLInteropHelper(IKestrixOpenGLInteropHelper**) override { return E_NOTIMPL; }
};

}  // namespace kestrix::test
