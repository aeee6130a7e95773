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

LibraryHandle LoadLibrary(const std::string& path) {
  // A bare name is left to the system's search.
  if (path.find('/') == std::string::npos) return ::dlopen(path.c_str(), kLoadMode);
  try {
    // The name is looked at first, without blocking (the loader would wait
    // for ever on a pipe), and the loader is given that name, so that the
    // library knows itself by it ($ORIGIN, dladdr). What the loader answers
    // may still be another file: one put at the name meanwhile, or one it
    // loaded from that name before and finds again by the name alone.
    const File checked = File::OpenRead(path);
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
