/*
 * Implements a reference-counted class object that passes creation requests to the factory from
 * ObtainFactory and counts the live class objects in one shared atomic. Each object starts with
 * one reference, which its creator owns, and deletes itself when the last is released.
 */
#include "api/class_factory.h"

#include "api/factory.h"

namespace kestrix::api {
namespace {
std::atomic<std::uint32_t> g_live_class_objects{0};
}

ClassFactory::ClassFactory(REFCLSID clsid) : clsid_(clsid) {
  g_live_class_objects.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t ClassFactory::LiveCount() noexcept { return g_live_class_objects.load(std::memory_order_acquire); }

HRESULT ClassFactory::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    AddRef();
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG ClassFactory::AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ClassFactory::Release() {
  const ULONG now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == 0) {
    delete this;
    // The counter is a global, so it can still be lowered after the object is gone.
    g_live_class_objects.fetch_sub(1, std::memory_order_acq_rel);
  }
  return now;
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(clsid_ == CLSID_CKestrixFactory)) return CLASS_E_CLASSNOTAVAILABLE;
  if (!object) return E_POINTER;
  IKestrixFactory* factory = ObtainFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(riid, object);
  // Gives back the reference from ObtainFactory; a successful QueryInterface has already taken one
  // for the caller.
  factory->Release();
  return hr;
}

HRESULT ClassFactory::LockServer(BOOL) { return E_NOTIMPL; }

}  // namespace kestrix::api
