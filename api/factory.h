#pragma once
// The one factory object of the process (class CKestrixFactory).
#include <atomic>
#include <mutex>

#include "KestrixAPI.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class Factory final : CountedObject, public IKestrixFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateCodec(IKestrix** codec) override;
  HRESULT CreatePipelineIterator(KestrixInterop interop, IKestrixPipelineIterator** iterator) override;
  HRESULT CreatePipelineDeviceIterator(KestrixPipeline pipeline, KestrixInterop interop,
                                       IKestrixPipelineDeviceIterator** iterator) override;

 private:
  friend IKestrixFactory* ObtainFactory() noexcept;
  Factory() = default;
  std::atomic<ULONG> count_{1};
};

// What CreateKestrixFactoryInstance does: the existing factory with one more
// reference, or a new one; null without SSE 4.1 or when set-up fails.
IKestrixFactory* ObtainFactory() noexcept;
// True while a factory exists, is being made or is going. Takes no lock.
bool FactoryExists() noexcept;
// Touches the process-wide factory state so that it exists from load on.
void InitialiseFactoryState() noexcept;

}  // namespace kestrix::api
