#pragma once
// The class object of CKestrixFactory, handed out by DllGetClassObject.
#include <atomic>

#include "KestrixAPI.h"
#include "platform/counted_object.h"

namespace kestrix::api {

class ClassFactory final : CountedObject, public IClassFactory {
 public:
  explicit ClassFactory(REFCLSID clsid);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

  // Class objects alive in the process.
  static std::uint32_t LiveCount() noexcept;

 private:
  std::atomic<ULONG> count_{1};
  CLSID clsid_;
};

}  // namespace kestrix::api
