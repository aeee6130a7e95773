#include "platform/registry.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "include/kestrix_com.h"
#include "platform/file.h"

namespace kestrix::platform {
namespace {

constexpr std::string_view kHeader = "KESTRIX-REGISTRY 1\n";
constexpr std::uint64_t kMaxRegistryFile = 64u << 20;
// How long a change waits for another writer of the file to finish.
constexpr std::chrono::milliseconds kLockBound{10000};

// The lock is made with the registry's bits, less the creation mask, so that
// whoever may change the registry may also open it to wait for the others.
// It is opened for reading and writing, or for reading only by a user who
// may not write it, which is all a lock needs on a local file system: a
// registry made shared after its lock was made readable to all (as the usual
// creation mask leaves it) takes every user's change there. Where locks need
// a file open for writing (NFS and SMB clients), such a user is refused.
unsigned LockMode(const std::string& path) {
  std::error_code missing;
  const std::filesystem::file_status status = std::filesystem::status(path, missing);
  if (missing || !std::filesystem::exists(status)) return kNewFileMode;
  return static_cast<unsigned>(status.permissions()) & 0777;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips leading and trailing separators and refuses empty parts.
std::optional<std::string> CleanPath(const std::string& path) {
  size_t first = path.find_first_not_of('\\');
  size_t last = path.find_last_not_of('\\');
  if (first == std::string::npos) return std::nullopt;
  std::string clean = path.substr(first, last - first + 1);
  if (clean.find("\\\\") != std::string::npos) return std::nullopt;
  return clean;
}

void Escape(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else out += c;
  }
}

// Reads a quoted text at `at`; false on any deviation.
bool Unquote(std::string_view line, size_t& at, std::string* out) {
  if (at >= line.size() || line[at] != '"') return false;
  ++at;
  while (at < line.size() && line[at] != '"') {
    char c = line[at++];
    if (c == '\\') {
      if (at >= line.size()) return false;
      const char e = line[at++];
      if (e == 'n') c = '\n';
      else if (e == '\\' || e == '"') c = e;
      else return false;
    }
    *out += c;
  }
  if (at >= line.size()) return false;
  ++at;
  return true;
}

// ---- changes, each on the tree and an argument

struct KeyValue {
  std::string key, name, data;
};

void AddKeyWithParents(RegistryTree& tree, const std::string& path) {
  size_t at = 0;
  while (true) {
    const size_t sep = path.find('\\', at);
    const std::string part = path.substr(0, sep);
    const std::string lower = Lower(part);
    if (!tree.count(lower)) tree[lower].path = part;
    if (sep == std::string::npos) break;
    at = sep + 1;
  }
}

std::uint32_t CreateKeyChange(RegistryTree& tree, const void* argument, bool* write) {
  const auto& path = *static_cast<const std::string*>(argument);
  if (tree.count(Lower(path))) return ERROR_SUCCESS;
  AddKeyWithParents(tree, path);
  *write = true;
  return ERROR_SUCCESS;
}

std::uint32_t SetValueChange(RegistryTree& tree, const void* argument, bool* write) {
  const auto& kv = *static_cast<const KeyValue*>(argument);
  AddKeyWithParents(tree, kv.key);
  RegistryKey& key = tree[Lower(kv.key)];
  auto it = key.values.find(Lower(kv.name));
  if (it == key.values.end()) key.values[Lower(kv.name)] = {kv.name, kv.data};
  else it->second.data = kv.data;
  *write = true;
  return ERROR_SUCCESS;
}

std::uint32_t DeleteKeyChange(RegistryTree& tree, const void* argument, bool* write) {
  const std::string lower = Lower(*static_cast<const std::string*>(argument));
  auto it = tree.find(lower);
  if (it == tree.end()) return ERROR_FILE_NOT_FOUND;
  auto next = std::next(it);
  if (next != tree.end() && next->first.compare(0, lower.size() + 1, lower + "\\") == 0) return ERROR_ACCESS_DENIED;
  tree.erase(it);
  *write = true;
  return ERROR_SUCCESS;
}

struct Query {
  KeyValue request;
  std::string* data;
  std::vector<std::string>* keys;
};

std::uint32_t GetValueChange(RegistryTree& tree, const void* argument, bool*) {
  const auto& q = *static_cast<const Query*>(argument);
  auto key = tree.find(Lower(q.request.key));
  if (key == tree.end()) return ERROR_FILE_NOT_FOUND;
  if (q.request.name.empty() && q.data == nullptr) return ERROR_SUCCESS;  // existence only
  auto value = key->second.values.find(Lower(q.request.name));
  if (value == key->second.values.end()) return ERROR_FILE_NOT_FOUND;
  *q.data = value->second.data;
  return ERROR_SUCCESS;
}

std::uint32_t ListChange(RegistryTree& tree, const void* argument, bool*) {
  const auto& q = *static_cast<const Query*>(argument);
  const std::string prefix = Lower(q.request.key);
  for (const auto& [lower, key] : tree)
    if (lower.compare(0, prefix.size(), prefix) == 0) q.keys->push_back(key.path);
  return ERROR_SUCCESS;
}

// ---- stores

class MemoryRegistry final : public Registry {
 protected:
  std::uint32_t Modify(Change change, const void* argument) override {
    std::lock_guard guard(lock_);
    bool write = false;
    RegistryTree copy = tree_;
    const std::uint32_t code = change(copy, argument, &write);
    if (write) tree_ = std::move(copy);
    return code;
  }

 private:
  std::mutex lock_;
  RegistryTree tree_;
};

class FileRegistry final : public Registry {
 public:
  // An empty path follows KESTRIX_REGISTRY (or the default) at each change.
  explicit FileRegistry(std::string path) : fixedPath_(std::move(path)) {}

 protected:
  std::uint32_t Modify(Change change, const void* argument) override {
    const std::string path = fixedPath_.empty() ? DefaultPath() : fixedPath_;
    try {
      std::error_code ignored;
      const std::filesystem::path folder = std::filesystem::path(path).parent_path();
      if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
      // Closing the lock file drops the lock. A writer that keeps it longer
      // than the bound, or forks that keep giving its open up, make the
      // change fail instead of hanging the caller.
      const auto deadline = std::chrono::steady_clock::now() + kLockBound;
      File lock;
      try {
        lock = File::OpenOrCreateToLock(path + ".lock", LockMode(path), deadline);
      } catch (const std::system_error& error) {
        if (error.code() == std::errc::timed_out) return ERROR_REGISTRY_IO_FAILED;
        return ERROR_ACCESS_DENIED;
      } catch (const std::exception&) {
        return ERROR_ACCESS_DENIED;
      }
      bool locked = false;
      try {
        locked = lock.LockExclusiveUntil(deadline);
      } catch (const std::system_error& error) {
        // A lock this user may only read, where locks need a file open for
        // writing: the user may not change the registry there.
        if (error.code() == std::errc::bad_file_descriptor) return ERROR_ACCESS_DENIED;
        throw;
      }
      if (!locked) return ERROR_REGISTRY_IO_FAILED;

      RegistryTree tree;
      std::optional<unsigned> permissions;  // none: a first registry
      if (Exists(path)) {
        File file = File::OpenRead(path);
        permissions = file.PermissionBits();
        const std::uint64_t size = file.Size();
        if (size > kMaxRegistryFile) return ERROR_REGISTRY_CORRUPT;
        std::string text(size, '\0');
        file.ReadExactAt(text.data(), text.size(), 0);
        auto parsed = ParseRegistryText(text);
        if (!parsed) return ERROR_REGISTRY_CORRUPT;
        tree = std::move(*parsed);
      }
      bool write = false;
      const std::uint32_t code = change(tree, argument, &write);
      if (!write) return code;
      Store(tree, path, permissions);
      return code;
    } catch (const std::bad_alloc&) {
      return ERROR_OUTOFMEMORY;
    } catch (...) {
      return ERROR_REGISTRY_IO_FAILED;
    }
  }

 private:
  // The replacement keeps the permission bits the file had; a first one has
  // a new file's.
  static void Store(const RegistryTree& tree, const std::string& path, std::optional<unsigned> permissions) {
    const std::string text = FormatRegistryText(tree);
    const std::string fresh = path + ".new";
    if (Exists(fresh)) Remove(fresh);  // a leftover of an interrupted change; the lock is ours
    // Created with no more than the old bits, so that it is never readable by
    // more users than the file it replaces, then given exactly those.
    File file = File::CreateExclusive(fresh, permissions.value_or(kNewFileMode));
    if (permissions) file.SetPermissions(*permissions);
    file.WriteAt(text.data(), text.size(), 0);
    file.Sync();
    // A program that takes no turn may have put its own file at the name:
    // that one is never given the registry's name.
    if (!NamesFileAt(AT_FDCWD, fresh, file)) throw std::system_error(EEXIST, std::generic_category(), "rename");
    file.Close();
    RenameReplace(fresh, path);
    // The file has its name and holds the change: a folder that cannot be
    // flushed (one the process may write but not list) fails nothing now.
    try {
      SyncDirectory(DirectoryOf(path));
    } catch (const std::system_error&) {
    }
  }

  std::string fixedPath_;
};

std::mutex g_process_lock;
bool g_process_in_memory = false;

}  // namespace

std::optional<RegistryTree> ParseRegistryText(std::string_view text) {
  if (text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  RegistryTree tree;
  RegistryKey* current = nullptr;
  size_t at = kHeader.size();
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in a newline
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    size_t pos = 0;
    if (!line.empty() && line[0] == '[') {
      pos = 1;
      std::string path;
      if (!Unquote(line, pos, &path) || pos + 1 != line.size() || line[pos] != ']') return std::nullopt;
      const auto clean = CleanPath(path);
      if (!clean || *clean != path || tree.count(Lower(path))) return std::nullopt;
      current = &tree[Lower(path)];
      current->path = path;
      continue;
    }
    std::string name, data;
    if (!current || !Unquote(line, pos, &name) || pos >= line.size() || line[pos] != '=') return std::nullopt;
    ++pos;
    if (!Unquote(line, pos, &data) || pos != line.size()) return std::nullopt;
    if (current->values.count(Lower(name))) return std::nullopt;
    current->values[Lower(name)] = {name, data};
  }
  // Every parent of a key is itself a key.
  for (const auto& [lower, key] : tree) {
    const size_t sep = lower.find_last_of('\\');
    if (sep != std::string::npos && !tree.count(lower.substr(0, sep))) return std::nullopt;
  }
  return tree;
}

std::string FormatRegistryText(const RegistryTree& tree) {
  std::string out(kHeader);
  for (const auto& [lower, key] : tree) {
    out += "[\"";
    Escape(out, key.path);
    out += "\"]\n";
    for (const auto& [lowerName, value] : key.values) {
      out += '"';
      Escape(out, value.name);
      out += "\"=\"";
      Escape(out, value.data);
      out += "\"\n";
    }
  }
  return out;
}

std::string Registry::DefaultPath() {
  if (const char* named = std::getenv("KESTRIX_REGISTRY"); named && *named) return named;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/kestrix/registry";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/kestrix/registry";
  return "./kestrix-registry";
}

std::unique_ptr<Registry> Registry::AtFile(std::string path) { return std::make_unique<FileRegistry>(std::move(path)); }

std::unique_ptr<Registry> Registry::InMemory() { return std::make_unique<MemoryRegistry>(); }

Registry& Registry::Process() {
  static MemoryRegistry memory;
  static FileRegistry file{std::string()};
  std::lock_guard guard(g_process_lock);
  return g_process_in_memory ? static_cast<Registry&>(memory) : file;
}

void Registry::UseInMemoryForProcess(bool inMemory) {
  std::lock_guard guard(g_process_lock);
  g_process_in_memory = inMemory;
}

std::uint32_t Registry::CreateKey(const std::string& path) {
  const auto clean = CleanPath(path);
  if (!clean) return ERROR_INVALID_PARAMETER;
  return Modify(CreateKeyChange, &*clean);
}

std::uint32_t Registry::SetValue(const std::string& key, const std::string& name, const std::string& data) {
  const auto clean = CleanPath(key);
  if (!clean) return ERROR_INVALID_PARAMETER;
  const KeyValue kv{*clean, name, data};
  return Modify(SetValueChange, &kv);
}

std::uint32_t Registry::GetValue(const std::string& key, const std::string& name, std::string* data) {
  const auto clean = CleanPath(key);
  if (!clean || !data) return ERROR_INVALID_PARAMETER;
  const Query q{{*clean, name, {}}, data, nullptr};
  return Modify(GetValueChange, &q);
}

std::uint32_t Registry::DeleteKey(const std::string& path) {
  const auto clean = CleanPath(path);
  if (!clean) return ERROR_INVALID_PARAMETER;
  return Modify(DeleteKeyChange, &*clean);
}

bool Registry::KeyExists(const std::string& path) {
  const auto clean = CleanPath(path);
  if (!clean) return false;
  const Query q{{*clean, {}, {}}, nullptr, nullptr};
  return Modify(GetValueChange, &q) == ERROR_SUCCESS;
}

std::vector<std::string> Registry::KeysUnder(const std::string& prefix) {
  std::vector<std::string> keys;
  const Query q{{prefix, {}, {}}, nullptr, &keys};
  Modify(ListChange, &q);
  return keys;
}

}  // namespace kestrix::platform
