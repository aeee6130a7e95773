#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <exception>
#include <memory>

#include "platform/file.h"
#include "platform/loaded_image.h"

namespace kestrix::platform {
namespace {

constexpr int kLoadMode = RTLD_NOW | RTLD_LOCAL;

}  // namespace

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(info.dli_fname, nullptr), &::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string ModulePath() { return ModulePathOf(reinterpret_cast<const void*>(&ModulePath)); }

std::string SharedLibraryFileName(const std::string& baseName) { return baseName + ".so"; }

std::string ModuleDirectory() {
  const std::string path = ModulePath();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

LibraryHandle LoadLibrary(const std::string& named) {
  // A bare name is left to the system's search.
  if (named.find('/') == std::string::npos) return ::dlopen(named.c_str(), kLoadMode);
  try {
    // A relative name is made absolute once, so that the look and the load
    // see one file and the library's own name stays true after the host
    // changes its working folder.
    const std::string path = AgainstWorkingFolder(named);
    // The name is looked at first, without blocking (the loader would wait
    // for ever on a pipe), and the loader is given that name, so that the
    // library knows itself by it ($ORIGIN, dladdr).
    const File checked = File::OpenRead(path);
    // A library this process has loaded under the name already is answered
    // as the loader gives it, whatever file the name holds by now: a
    // plug-in replaced by an installer while the host runs stays the one the
    // host has until it is unloaded.
    if (LibraryHandle loaded = ::dlopen(path.c_str(), kLoadMode | RTLD_NOLOAD)) return loaded;
    // One this call loads must be the file looked at: another may have been
    // put at the name meanwhile.
    LibraryHandle library = ::dlopen(path.c_str(), kLoadMode);
    if (library == nullptr || IsLoadedImageOf(library, checked)) return library;
    ::dlclose(library);
    return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void* FindSymbol(LibraryHandle library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void FreeLibrary(LibraryHandle library) {
  if (library) ::dlclose(library);
}

}  // namespace kestrix::platform
