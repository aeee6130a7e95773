#include "jobs/plugins/plugin_library_manager.h"

#include "platform/calls_in_progress.h"
#include "platform/dynamic_library.h"
#include "platform/process_object.h"

namespace kestrix {

PluginLibraryManager::PluginLibraryManager(Environment environment) : environment_(std::move(environment)) {
  for (std::int32_t i = 0; i < kPluginRowCount; ++i) {
    entries_[i].index = i;
    entries_[i].libraryName = platform::SharedLibraryFileName(kPluginTable[i].libraryName);
    entries_[i].pipelineName = kPluginTable[i].pipelineName;
  }
  const std::string own = NormaliseFolder(environment_.ownFolder);
  if (!own.empty()) searchFolders_ = {own, own + "KestrixAPI/"};
  searchFolders_.push_back("./KestrixAPI/");
  SetFolder(own);
}

PluginLibraryManager::~PluginLibraryManager() {
  std::lock_guard guard(lock_);
  UnloadAllLocked();
}

// Every entry point counts as a call in progress: a host may keep calling
// this object after its last factory went, and the destruction at the
// process's exit takes the lock.
const char* PluginLibraryManager::GetPipelineName(std::int32_t row) {
  const CallInProgress call;
  if (row < 0 || row >= kPluginRowCount) return nullptr;
  return entries_[row].pipelineName.c_str();
}

PipelineServices* PluginLibraryManager::GetServices(std::int32_t row) {
  const CallInProgress call;
  if (row < 0 || row >= kPluginRowCount) return nullptr;
  Entry& entry = entries_[row];
  if (PipelineServices* services = entry.services.load(std::memory_order_acquire)) return services;
  std::lock_guard guard(lock_);
  const bool loaded = LoadServices(entry);
  // The CPU row is usable whatever became of its optional SIMD libraries: it
  // answers its services even when one of them could not be loaded.
  return loaded || entry.index == kCpuPipelineRow ? entry.services.load(std::memory_order_relaxed) : nullptr;
}

bool PluginLibraryManager::LoadServices(Entry& entry) {
  if (entry.services.load(std::memory_order_relaxed)) return true;
  if (entry.index == kCpuPipelineRow) {
    entry.module = nullptr;
    const bool loaded = environment_.builtin->Registry().LoadLibraries(folder_);
    // The row is complete (its SIMD libraries resolved) before it is published.
    entry.services.store(environment_.builtin, std::memory_order_release);
    return loaded;
  }
  if (!folder_.empty() && TryLibrary(entry, folder_ + entry.libraryName)) return true;
  for (const std::string& prefix : searchFolders_)
    if (TryLibrary(entry, prefix + entry.libraryName)) return true;
  return false;
}

bool PluginLibraryManager::TryLibrary(Entry& entry, const std::string& path) {
  const LibraryFunctions& lib = environment_.libraries;
  SharedLibrary library = lib.load(path);
  if (!library) return false;
  auto getServices = reinterpret_cast<GetServicesFunction>(lib.symbol(library, "GetServices"));
  PipelineServices* services = getServices ? getServices() : nullptr;
  if (!services) {
    lib.free(library);
    return false;
  }
  entry.module = library;
  entry.services.store(services, std::memory_order_release);
  return true;
}

void PluginLibraryManager::UnloadAllLocked() {
  for (Entry& entry : entries_) {
    if (!entry.services.load(std::memory_order_relaxed)) continue;
    if (entry.module) environment_.libraries.free(entry.module);
    entry.module = nullptr;
    entry.services.store(nullptr, std::memory_order_release);
  }
}

void PluginLibraryManager::UnloadAll() {
  const CallInProgress call;
  std::lock_guard guard(lock_);
  UnloadAllLocked();
}

bool PluginLibraryManager::SetFolder(const std::string& path) {
  const CallInProgress call;
  if (path.empty()) return false;
  std::lock_guard guard(lock_);
  UnloadAllLocked();
  folder_ = NormaliseFolder(path);
  return true;
}

bool PluginLibraryManager::SetFolderFromAddress(const void* address) {
  const CallInProgress call;
  return SetFolder(GetModuleFolder(address));
}

bool PluginLibraryManager::SetFolderA(const char* path) {
  const CallInProgress call;
  return SetFolder(path ? path : "");
}

float PluginLibraryManager::GetFloat(std::int32_t index) {
  const CallInProgress call;
  return index >= 0 && index < kFloatSettings ? settings_[index] : 0.0f;
}

void PluginLibraryManager::SetFloat(std::int32_t index, float value) {
  const CallInProgress call;
  if (index >= 0 && index < kFloatSettings) settings_[index] = value;
}

InstructionSetRegistry* PluginLibraryManager::GetBuiltInServices() {
  const CallInProgress call;
  return environment_.builtin->Registry().Lookup();
}

std::string PluginLibraryManager::Folder() {
  const CallInProgress call;
  std::lock_guard guard(lock_);
  return folder_;
}

bool PluginLibraryManager::HasLibrary(std::int32_t row) {
  const CallInProgress call;
  std::lock_guard guard(lock_);
  return row >= 0 && row < kPluginRowCount && entries_[row].module != nullptr;
}

PluginLibraryManager* GetPluginManager() {
  static ProcessObject<PluginLibraryManager> manager(PluginLibraryManager::Environment{
      &GetBuiltinDecoderServices(), LibraryFunctions{}, GetModuleFolder(reinterpret_cast<const void*>(&GetPluginManager))});
  return &*manager;
}

}  // namespace kestrix
