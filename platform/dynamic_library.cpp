#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>

#include "platform/file.h"

namespace kestrix::platform {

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

LibraryHandle LoadLibrary(const std::string& path) {
  // A name with a folder in it is a file of ours to look at first: dlopen
  // would wait for ever on a pipe put where a library was expected.
  if (path.find('/') != std::string::npos) {
    if (!IsRegularFile(path)) return nullptr;
  }
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void FreeLibrary(LibraryHandle library) {
  if (library) ::dlclose(library);
}

}  // namespace kestrix::platform
