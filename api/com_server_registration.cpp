/*
 * Registers the factory's class and the type library in the process registry, and removes both
 * again. Each direction needs the library's own path, because the type library is loaded from that
 * same file. Registration writes the class keys first and stops at the first failure, returning
 * its code.
 */
#include "api/com_server_registration.h"

#include "api/type_library_registration.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"

namespace kestrix::api {
namespace {

constexpr const char* kClassName = "Codec API, Corwyn";

// Looks up the module by the address of a function inside it, which gives this library's file and
// not the host's executable.
std::string OwnPath() { return platform::ModulePathOf(reinterpret_cast<const void*>(&RegisterServer)); }

}  // namespace

HRESULT RegisterServer() noexcept {
  try {
    const std::string path = OwnPath();
    if (path.empty()) return E_UNEXPECTED;
    const std::string clsid = GuidRegistryText(CLSID_CKestrixFactory);
    if (clsid.empty()) return E_OUTOFMEMORY;
    const std::string key = "CLSID\\" + clsid;
    platform::Registry& registry = platform::Registry::Process();
    const struct {
      std::string key, name, data;
    } writes[] = {
        {key, "", kClassName},
        {key + "\\InprocServer32", "", path},
        {key + "\\InprocServer32", "ThreadingModel", "Both"},
    };
    // Written in order, the class key before its subkey; a Win32 error code is turned into an
    // HRESULT for the caller.
    for (const auto& w : writes) {
      const std::uint32_t code = registry.SetValue(w.key, w.name, w.data);
      if (code != ERROR_SUCCESS) return HRESULT_FROM_WIN32(code);
    }
    TypeLibrary library;
    const HRESULT loaded = LoadTypeLibraryFromFile(path, &library);
    if (FAILED(loaded)) return loaded;
    return RegisterTypeLibrary(registry, library, path, nullptr);
  } catch (...) {
    // Keeps exceptions, such as a failed string allocation, from leaving a noexcept function,
    // which would end the process.
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterServer() noexcept {
  try {
    platform::Registry& registry = platform::Registry::Process();
    const std::string clsid = GuidRegistryText(CLSID_CKestrixFactory);
    if (!clsid.empty()) {
      // The subkey goes before its parent. Results are ignored, so a class key that is already
      // gone does not stop the type library's removal.
      registry.DeleteKey("CLSID\\" + clsid + "\\InprocServer32");
      registry.DeleteKey("CLSID\\" + clsid);
    }
    const std::string path = OwnPath();
    if (path.empty()) return E_UNEXPECTED;
    // Loaded only for its attributes, which tell UnregisterTypeLibrary what to remove.
    TypeLibrary library;
    const HRESULT loaded = LoadTypeLibraryFromFile(path, &library);
    if (FAILED(loaded)) return loaded;
    return UnregisterTypeLibrary(registry, library.attributes);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace kestrix::api
