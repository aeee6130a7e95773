#pragma once
// The six entry points of a libkestrix.so opened with dlopen, for the test
// programs and the host programs alike.
#include <dlfcn.h>

#include "KestrixAPI.h"

namespace kestrix::host {

struct Entries {
  IKestrixFactory* (*createFactory)() = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  BOOL (*dllMain)(void*, DWORD, void*) = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
};

inline Entries EntriesOf(void* handle) {
  Entries e;
  e.createFactory = reinterpret_cast<decltype(e.createFactory)>(::dlsym(handle, "CreateKestrixFactoryInstance"));
  e.canUnloadNow = reinterpret_cast<decltype(e.canUnloadNow)>(::dlsym(handle, "DllCanUnloadNow"));
  e.getClassObject = reinterpret_cast<decltype(e.getClassObject)>(::dlsym(handle, "DllGetClassObject"));
  e.dllMain = reinterpret_cast<decltype(e.dllMain)>(::dlsym(handle, "DllMain"));
  e.registerServer = reinterpret_cast<decltype(e.registerServer)>(::dlsym(handle, "DllRegisterServer"));
  e.unregisterServer = reinterpret_cast<decltype(e.unregisterServer)>(::dlsym(handle, "DllUnregisterServer"));
  return e;
}

}  // namespace kestrix::host
