#pragma once
// What the host programs share: libkestrix.so opened with dlopen and its six
// entry points, temporary folders, and copies of the test plug-ins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KestrixAPI.h"
#include "library_entries.h"

namespace kestrix::host {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path = KX_LIBRARY) : path_(path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) ADD_FAILURE() << ::dlerror();
  }
  ~LoadedLibrary() { Close(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool ok() const { return handle_ != nullptr; }
  Entries entries() const { return EntriesOf(handle_); }
  void Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
};

// Whether a library of that path is loaded in the process.
inline bool IsLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrix-host-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies `from` to `name` inside the folder (creating sub-folders) and returns the full path.
  std::string Copy(const std::string& from, const std::string& name) const {
    const std::filesystem::path to = path_ / name;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }
  std::string path() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

inline ULONG CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace kestrix::host
