#pragma once
// What a folder holds, entry by entry (name, the file's identity and size),
// for the check that opening and reading a clip creates, renames and removes
// no file, the leftovers of an interrupted sidecar save included.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace kestrix::fuzz {

using FolderSnapshot = std::map<std::string, std::tuple<std::uint64_t, std::uint64_t>>;

inline FolderSnapshot SnapshotOf(const std::string& folder) {
  FolderSnapshot entries;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    entries[entry.path().filename().string()] = {std::uint64_t(st.st_ino), std::uint64_t(st.st_size)};
  }
  return entries;
}

// The first name whose entry differs between the two; empty when none does.
inline std::string FirstDifference(const FolderSnapshot& before, const FolderSnapshot& after) {
  for (const auto& [name, file] : before) {
    const auto found = after.find(name);
    if (found == after.end() || found->second != file) return name;
  }
  for (const auto& [name, file] : after) {
    if (!before.count(name)) return name;
  }
  return {};
}

}  // namespace kestrix::fuzz
