#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/fork_handlers.h"
#include "platform/process_object.h"

namespace kestrix::platform {
namespace {

// A library named by a folder is loaded from the file that was opened and
// looked at, through its descriptor ("/proc/self/fd/N"), never by its name
// again: whatever the name holds by the time the loader opens it (a pipe
// would block the loader for ever) is not what loads.
//
// The loader knows such a library by that descriptor name and answers a
// later load of the same name with it. So the descriptor stays open for as
// long as the library stays loaded, and a second load of the same file goes
// through the first one's name: no other file can come to have that name
// while the loader still uses it.
struct LoadedFile {
  LibraryHandle handle = nullptr;
  File file;  // whose descriptor names the library to the loader
  dev_t device = 0;
  ino_t inode = 0;
  unsigned loads = 0;  // 0: let go by us, still held by the loader for others
};

class LoadedFiles {
 public:
  LoadedFiles() { CallAroundFork(&LockForFork, &UnlockAfterFork, &UnlockAfterFork); }

  LibraryHandle Load(File file);
  // False when `library` is not one of these.
  bool Free(LibraryHandle library);

 private:
  static void LockForFork();
  static void UnlockAfterFork();

  std::mutex lock_;
  std::vector<LoadedFile> files_;
};

LoadedFiles& TheLoadedFiles() {
  static ProcessObject<LoadedFiles> files;
  return *files;
}

void LoadedFiles::LockForFork() { TheLoadedFiles().lock_.lock(); }
void LoadedFiles::UnlockAfterFork() { TheLoadedFiles().lock_.unlock(); }

constexpr int kLoadMode = RTLD_NOW | RTLD_LOCAL;

std::string DescriptorName(const File& file) { return "/proc/self/fd/" + std::to_string(file.Descriptor()); }

// The name the loader keeps for a loaded library.
std::string LoaderNameOf(LibraryHandle library) {
  link_map* map = nullptr;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
  return map->l_name;
}

LibraryHandle LoadedFiles::Load(File file) {
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) return nullptr;
  // Loads and frees run one at a time, so that a descriptor name in use by
  // the loader always has its descriptor open.
  std::lock_guard guard(lock_);
  for (LoadedFile& loaded : files_) {
    if (loaded.device != st.st_dev || loaded.inode != st.st_ino) continue;
    LibraryHandle handle = ::dlopen(DescriptorName(loaded.file).c_str(), kLoadMode);
    if (handle != nullptr) ++loaded.loads;
    return handle;
  }
  const std::string name = DescriptorName(file);
  LibraryHandle handle = ::dlopen(name.c_str(), kLoadMode);
  // A library the loader had already (loaded by the host under its own
  // name) is not known by this descriptor: it needs it no longer.
  if (handle == nullptr || LoaderNameOf(handle) != name) return handle;
  files_.push_back({handle, std::move(file), st.st_dev, st.st_ino, 1});
  return handle;
}

bool LoadedFiles::Free(LibraryHandle library) {
  std::lock_guard guard(lock_);
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->handle != library || it->loads == 0) continue;
    ::dlclose(library);
    if (--it->loads > 0) return true;
    // Another load of the file by its own name keeps it loaded, under our
    // descriptor's name: the descriptor stays until a load of ours comes
    // back for it.
    if (void* still = ::dlopen(DescriptorName(it->file).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      ::dlclose(still);
      return true;
    }
    files_.erase(it);
    return true;
  }
  return false;
}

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
    return TheLoadedFiles().Load(File::OpenRead(path));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void* FindSymbol(LibraryHandle library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void FreeLibrary(LibraryHandle library) {
  if (library && !TheLoadedFiles().Free(library)) ::dlclose(library);
}

}  // namespace kestrix::platform
