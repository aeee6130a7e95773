#include "jobs/plugins/shared_library.h"

#include <algorithm>

#include "platform/dynamic_library.h"

namespace kestrix {

SharedLibrary LoadSharedLibrary(const std::string& path) {
  // A bare file name would make the system search its own folders.
  if (path.find('/') == std::string::npos) return nullptr;
  return platform::LoadLibrary(path);
}

void* GetSharedLibrarySymbol(SharedLibrary library, const char* name) {
  if (!library || !name) return nullptr;
  return platform::FindSymbol(library, name);
}

void FreeSharedLibrary(SharedLibrary library) { platform::FreeLibrary(library); }

std::string GetModulePath(const void* address) {
  std::string path = platform::ModulePathOf(address);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  const size_t slash = normal.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), normal};
  return {normal.substr(0, slash + 1), normal.substr(slash + 1)};
}

std::string GetModuleFolder(const void* address) { return SplitPath(GetModulePath(address)).first; }

std::string NormaliseFolder(const std::string& path) {
  if (path.empty()) return path;
  std::string normal = path;
  std::replace(normal.begin(), normal.end(), '\\', '/');
  if (normal.back() != '/') normal += '/';
  return normal;
}

}  // namespace kestrix
