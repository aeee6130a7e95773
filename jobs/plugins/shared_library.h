#pragma once
// The dynamic-library and module-path functions the plug-in loaders use, and
// the seam through which tests replace the loading.
#include <functional>
#include <string>

namespace kestrix {

using SharedLibrary = void*;

SharedLibrary LoadSharedLibrary(const std::string& path);
// Null when either argument is null or the entry is absent.
void* GetSharedLibrarySymbol(SharedLibrary library, const char* name);
void FreeSharedLibrary(SharedLibrary library);

// The full path of the binary that contains the address; empty when unknown.
std::string GetModulePath(const void* address);
// (folder up to and including the last '/', file); '\' counts as '/'.
std::pair<std::string, std::string> SplitPath(const std::string& path);
std::string GetModuleFolder(const void* address);
// Empty stays empty; otherwise '\' becomes '/' and a trailing '/' is ensured.
std::string NormaliseFolder(const std::string& path);

// How a loader reaches libraries; the default is the functions above.
struct LibraryFunctions {
  std::function<SharedLibrary(const std::string& path)> load = LoadSharedLibrary;
  std::function<void*(SharedLibrary, const char*)> symbol = GetSharedLibrarySymbol;
  std::function<void(SharedLibrary)> free = FreeSharedLibrary;
};

}  // namespace kestrix
