#pragma once
// A SIMD services object that only names itself, and a library loader seam
// that serves such objects from named fake libraries and records every
// load and free.
#include <map>
#include <string>
#include <vector>

#include "jobs/plugins/shared_library.h"
#include "kestrix_simd_services.h"

namespace kestrix::test {

class NamedSimdServices final : public SimdServices {
 public:
  NamedSimdServices(std::uint32_t set, const char* name) : set_(set), name_(name) {}
  std::uint32_t GetInstructionSet() override { return set_; }
  const char* GetName() override { return name_; }
  SimdPlaneKernels* GetKernelInterface() override { return nullptr; }
  void FillKernelConstants(DecodeJobState*, std::uint32_t, const FrameHeader*, const DecodeJobDescriptor*) override {}
  TileDecode SelectTileDecoder(std::uint8_t, std::int32_t, const FrameHeader*) override { return nullptr; }
  RowKernel SelectRowKernel(std::uint32_t, std::uint32_t, std::int32_t, const FrameProcessingConstants*,
                            std::uint8_t, std::uint32_t) override {
    return nullptr;
  }
  ColumnDeblockKernel GetColumnDeblockKernel() override { return nullptr; }

 private:
  std::uint32_t set_;
  const char* name_;
};

// Libraries by path: each maps entry names to the address to answer.
class FakeLibraries {
 public:
  struct Library {
    std::map<std::string, void*> symbols;
  };

  void Add(const std::string& path, Library library) { libraries_[path] = std::move(library); }

  LibraryFunctions Functions() {
    LibraryFunctions f;
    f.load = [this](const std::string& path) -> SharedLibrary {
      attempts.push_back(path);
      auto it = libraries_.find(path);
      if (it == libraries_.end()) return nullptr;
      ++open[path];
      return &it->second;
    };
    f.symbol = [](SharedLibrary library, const char* name) -> void* {
      auto* lib = static_cast<Library*>(library);
      auto it = lib->symbols.find(name);
      return it == lib->symbols.end() ? nullptr : it->second;
    };
    f.free = [this](SharedLibrary library) {
      for (auto& [path, lib] : libraries_)
        if (&lib == library) --open[path];
    };
    return f;
  }

  std::vector<std::string> attempts;
  std::map<std::string, int> open;  // loads minus frees, per path

 private:
  std::map<std::string, Library> libraries_;
};

}  // namespace kestrix::test
