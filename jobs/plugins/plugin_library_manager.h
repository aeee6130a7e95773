#pragma once
// Loads the pipeline plug-ins: one library per pipeline, searched for in the
// manager's folder, the library's own folder, "KestrixAPI/" beside it and
// "./KestrixAPI/", the first time the pipeline's services are asked for, and
// kept until UnloadAll or a folder change. The CPU row is never a file: it is
// the built-in services object, whose first resolution loads the AVX and
// AVX2 SIMD services libraries from the manager's folder.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/plugins/builtin_decoder_services.h"
#include "kestrix_decoder_services.h"
#include "jobs/plugins/plugin_table.h"
#include "jobs/plugins/shared_library.h"

namespace kestrix {

class PluginLibraryManager final : public DecoderServices {
 public:
  struct Environment {
    BuiltinDecoderServices* builtin = nullptr;
    LibraryFunctions libraries;
    // The library's own folder; the default folder and the first search prefix.
    std::string ownFolder;
  };
  static constexpr int kFloatSettings = 12;

  explicit PluginLibraryManager(Environment environment);
  ~PluginLibraryManager() override;

  const char* GetPipelineName(std::int32_t row) override;
  PipelineServices* GetServices(std::int32_t row) override;
  void UnloadAll() override;
  bool SetFolderFromAddress(const void* address) override;
  bool SetFolderA(const char* path) override;
  float GetFloat(std::int32_t index) override;
  void SetFloat(std::int32_t index, float value) override;
  InstructionSetRegistry* GetBuiltInServices() override;
  bool SetFolder(const std::string& path) override;

  std::string Folder();
  // The three search prefixes, in order (empty ones are skipped).
  const std::vector<std::string>& SearchFolders() const { return searchFolders_; }
  // Whether the row holds a library handle (for tests).
  bool HasLibrary(std::int32_t row);

 private:
  struct Entry {
    std::atomic<PipelineServices*> services{nullptr};
    SharedLibrary module = nullptr;
    std::int32_t index = 0;
    std::string libraryName;
    std::string pipelineName;
  };

  bool LoadServices(Entry& entry);
  bool TryLibrary(Entry& entry, const std::string& path);
  void UnloadAllLocked();

  Environment environment_;
  Entry entries_[kPluginRowCount];
  std::mutex lock_;
  std::string folder_;
  float settings_[kFloatSettings] = {1.0f, 1.0f};
  std::vector<std::string> searchFolders_;
};

// The process-wide manager; its folder starts as the library's own folder.
PluginLibraryManager* GetPluginManager();

}  // namespace kestrix
