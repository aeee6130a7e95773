#pragma once
// Our stand-in for the system registry that self-registration writes: keys
// under HKEY_CLASSES_ROOT, given as paths with '\' between their parts,
// holding string values (the empty name is the key's default value). Key
// and value names compare case-insensitively (ASCII) and keep their case.
//
// A file-backed registry lives in the file named by KESTRIX_REGISTRY, by
// default $XDG_DATA_HOME/kestrix/registry (or ~/.local/share/kestrix/
// registry). Each change reads the file, changes it and writes it anew
// under an exclusive lock: "<file>.new" is written and synced, renamed over
// the file and the folder synced (a change whose file has its name stands,
// flushed or not), so the file is always whole. A file that
// cannot be parsed is never overwritten. Results are Win32 error codes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::platform {

struct RegistryValue {
  std::string name;
  std::string data;
};

struct RegistryKey {
  std::string path;                              // as first written
  std::map<std::string, RegistryValue> values;  // by lower-case name
};

// All keys by lower-case path.
using RegistryTree = std::map<std::string, RegistryKey>;

std::optional<RegistryTree> ParseRegistryText(std::string_view text);
std::string FormatRegistryText(const RegistryTree& tree);

class Registry {
 public:
  // The file-backed registry of the process (KESTRIX_REGISTRY or the default).
  static Registry& Process();
  static std::string DefaultPath();
  static std::unique_ptr<Registry> AtFile(std::string path);
  static std::unique_ptr<Registry> InMemory();
  // Makes Process() an in-memory registry (for unit tests); false restores the file.
  static void UseInMemoryForProcess(bool inMemory);

  virtual ~Registry() = default;

  // Creates the key and its missing parents.
  std::uint32_t CreateKey(const std::string& path);
  // Creates the key as needed and sets one value.
  std::uint32_t SetValue(const std::string& key, const std::string& name, const std::string& data);
  // ERROR_FILE_NOT_FOUND for a missing key or value.
  std::uint32_t GetValue(const std::string& key, const std::string& name, std::string* data);
  // ERROR_FILE_NOT_FOUND (2) for a missing key, ERROR_ACCESS_DENIED (5) for a key with subkeys.
  std::uint32_t DeleteKey(const std::string& path);
  bool KeyExists(const std::string& path);
  // Every key path that starts with `prefix` (case-insensitive), in order.
  std::vector<std::string> KeysUnder(const std::string& prefix);

 protected:
  // Runs `change` on the current tree; `write` tells whether to store it.
  // Returns the change's code, or the code of reading or storing.
  using Change = std::uint32_t (*)(RegistryTree& tree, const void* argument, bool* write);
  virtual std::uint32_t Modify(Change change, const void* argument) = 0;
};

}  // namespace kestrix::platform
